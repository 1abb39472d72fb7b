#include "vorlant/demo/DemoClip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlant {
namespace {

refhost::SampleImage Blank(const DemoClipSize& size) {
    refhost::SampleImage image;
    image.width = size.width;
    image.height = size.height;
    image.channels = 4;
    image.bits = 8;
    image.bytes.assign(image.SampleCount(), 0);
    return image;
}

std::uint8_t Byte(double unit) {
    return static_cast<std::uint8_t>(std::clamp(unit, 0.0, 1.0) * 255.0 + 0.5);
}

double SmoothStep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

struct Shape {
    double cx, cy;       // centre, pixels
    double radius;       // half size, pixels
    bool round;          // circle or rounded square
    double angle;        // rotation of a square, radians
    double r, g, b, a;   // colour and peak opacity
};

// Coverage of a shape at (x, y): 1 inside, falling to 0 over a soft edge.
double Coverage(const Shape& s, double x, double y) {
    const double dx = x - s.cx;
    const double dy = y - s.cy;
    double distance;
    if (s.round) {
        distance = std::sqrt(dx * dx + dy * dy) - s.radius;
    } else {
        const double c = std::cos(s.angle);
        const double n = std::sin(s.angle);
        const double u = std::abs(dx * c + dy * n);
        const double v = std::abs(-dx * n + dy * c);
        distance = std::max(u, v) - s.radius;
    }
    const double soft = std::max(2.0, s.radius * 0.35);
    return 1.0 - SmoothStep(-soft, soft * 0.5, distance);
}

}  // namespace

refhost::SampleImage DemoBackground(const DemoClipSize& size) {
    refhost::SampleImage image = Blank(size);
    for (int y = 0; y < size.height; ++y) {
        const double t = static_cast<double>(y) / std::max(1, size.height - 1);
        for (int x = 0; x < size.width; ++x) {
            const bool grid = (x % 32 == 0) || (y % 32 == 0);
            const double lift = grid ? 0.05 : 0.0;
            std::uint8_t* p = &image.bytes[(static_cast<std::size_t>(y) * size.width + x) * 4];
            p[0] = Byte(0.08 + 0.10 * t + lift);
            p[1] = Byte(0.06 + 0.04 * t + lift);
            p[2] = Byte(0.20 - 0.08 * t + lift);
            p[3] = 255;
        }
    }
    return image;
}

refhost::SampleImage DemoShapes(const DemoClipSize& size, int k) {
    refhost::SampleImage image = Blank(size);
    const double w = size.width;
    const double h = size.height;
    const double t = static_cast<double>(k) / std::max(1, size.frames);  // 0 to 1 over the clip
    const double turn = 2.0 * std::numbers::pi * t;
    const Shape shapes[] = {
        // A large orange disc sweeping left to right on a wave.
        {w * (0.12 + 0.76 * t), h * (0.5 + 0.28 * std::sin(2.0 * turn)), h * 0.13, true, 0.0,
         1.0, 0.55, 0.15, 0.95},
        // A cyan square circling the centre, turning as it goes.
        {w * 0.5 + w * 0.28 * std::cos(turn), h * 0.5 + h * 0.30 * std::sin(turn), h * 0.09,
         false, 3.0 * turn, 0.2, 0.85, 1.0, 0.8},
        // A small magenta dot bouncing on the floor.
        {w * (0.85 - 0.7 * t), h * (0.85 - 0.6 * std::abs(std::sin(3.0 * turn))), h * 0.06, true,
         0.0, 1.0, 0.25, 0.75, 1.0},
    };
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // Shapes stacked source-over in straight alpha, in float.
            double r = 0, g = 0, b = 0, a = 0;
            for (const Shape& s : shapes) {
                const double sa = s.a * Coverage(s, x + 0.5, y + 0.5);
                if (sa <= 0.0) continue;
                const double ao = sa + a * (1.0 - sa);
                r = (s.r * sa + r * a * (1.0 - sa)) / ao;
                g = (s.g * sa + g * a * (1.0 - sa)) / ao;
                b = (s.b * sa + b * a * (1.0 - sa)) / ao;
                a = ao;
            }
            std::uint8_t* p = &image.bytes[(static_cast<std::size_t>(y) * size.width + x) * 4];
            const bool clear = Byte(a) == 0;
            p[0] = clear ? 0 : Byte(r);
            p[1] = clear ? 0 : Byte(g);
            p[2] = clear ? 0 : Byte(b);
            p[3] = Byte(a);
        }
    }
    return image;
}

}  // namespace vorlant
