/*
 * Turns picture pixels into BT.709 values through tables built once. The GamutConversion
 * constructor does the slow arithmetic: it asks ConversionFor whether there is work, derives a 3x3
 * matrix by way of CIE XYZ, and fills one decoding table per pixel depth and one shared encoding
 * table. Apply then picks the decoding table for the world's depth, and ApplyTo looks up,
 * multiplies, encodes and rounds each pixel.
 */
#include "vorlant/io/VideoGamut.h"

#include <algorithm>
#include <cmath>

#include "refhost/world/World.h"

namespace vorlant {
namespace {

// Chromaticities of red, green, blue (x, y each); white is D65 for all.
struct Primaries {
    double xy[6];
};

constexpr Primaries kBt709{{0.640, 0.330, 0.300, 0.600, 0.150, 0.060}};
constexpr Primaries kBt2020{{0.708, 0.292, 0.170, 0.797, 0.131, 0.046}};
constexpr Primaries kDisplayP3{{0.680, 0.320, 0.265, 0.690, 0.150, 0.060}};
constexpr double kD65[2] = {0.3127, 0.3290};

// The primaries converted from, or nullptr for those shown as BT.709.
const Primaries* ConvertedPrimaries(PrimariesRule rule) {
    switch (rule) {
    case PrimariesRule::kFromBt2020: return &kBt2020;
    case PrimariesRule::kFromP3: return &kDisplayP3;
    default: return nullptr;
    }
}

using Matrix = double[9];

// Inverts by cofactors over the determinant. The entries are copied to locals first, so out may be
// m itself. The determinant must not be zero, which here means that the three primaries may not
// lie on one line.
void Invert(const Matrix m, Matrix out) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
                 i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    out[0] = (e * i - f * h) / det;
    out[1] = (c * h - b * i) / det;
    out[2] = (b * f - c * e) / det;
    out[3] = (f * g - d * i) / det;
    out[4] = (a * i - c * g) / det;
    out[5] = (c * d - a * f) / det;
    out[6] = (d * h - e * g) / det;
    out[7] = (b * g - a * h) / det;
    out[8] = (a * e - b * d) / det;
}

// out must be a different array from a and b, as they are still read while it is written.
void Multiply(const Matrix a, const Matrix b, Matrix out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
        }
    }
}

// Linear RGB of these primaries to CIE XYZ, white D65 at Y = 1.
void RgbToXyz(const Primaries& p, Matrix out) {
    Matrix m;
    for (int c = 0; c < 3; ++c) {
        const double x = p.xy[2 * c], y = p.xy[2 * c + 1];
        // Each column is one primary scaled to Y = 1, so BT.709 red becomes about (1.939, 1,
        // 0.091).
        m[c] = x / y;
        m[3 + c] = 1.0;
        m[6 + c] = (1.0 - x - y) / y;
    }
    Matrix inv;
    Invert(m, inv);
    const double w[3] = {kD65[0] / kD65[1], 1.0, (1.0 - kD65[0] - kD65[1]) / kD65[1]};
    for (int c = 0; c < 3; ++c) {
        // s is how much of this primary the white w needs, so that RGB (1, 1, 1) lands on D65.
        const double s = inv[c * 3] * w[0] + inv[c * 3 + 1] * w[1] + inv[c * 3 + 2] * w[2];
        for (int r = 0; r < 3; ++r) out[r * 3 + c] = m[r * 3 + c] * s;
    }
}

// A value of the curve (0..1) as linear light.
double Linearise(CurveRule curve, double v) {
    switch (curve) {
    // An sRGB value of 0.5 is about 0.214 in linear light, which EncodeBt709 turns into about
    // 0.450.
    case CurveRule::kSrgb: return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    case CurveRule::kLinear: return v;
    default: return v < 4.5 * 0.018 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
    }
}

// Linear light (0..1) as a value of the BT.709 curve.
double EncodeBt709(double l) { return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099; }

// Points of the encoding table, interpolated between: finer than an 8-bit
// level everywhere, and than a 16-bit world's 2 levels.
constexpr int kEncodeSteps = 8192;

inline float Encode(const std::vector<float>& table, float l) {
    // Colours outside BT.709 leave the matrix below 0 or above 1; the clamp clips them and keeps
    // the index inside the table.
    l = std::clamp(l, 0.0f, 1.0f) * static_cast<float>(kEncodeSteps);
    // At l = 1 the scaled value is 8192; holding i at 8191 gives f = 1 and reads the last entry,
    // not one past it.
    const int i = std::min(static_cast<int>(l), kEncodeSteps - 1);
    const float f = l - static_cast<float>(i);
    return table[static_cast<std::size_t>(i)] +
           (table[static_cast<std::size_t>(i) + 1] - table[static_cast<std::size_t>(i)]) * f;
}

template <typename Pixel>
void ApplyTo(PF_EffectWorld& world, const float* m, const std::vector<float>& linear,
             const std::vector<float>& encode) {
    using Channel = decltype(Pixel{}.red);
    const float full = sizeof(Channel) == 1 ? 255.0f : 32768.0f;
    for (A_long y = 0; y < world.height; ++y) {
        Pixel* row = refhost::Row<Pixel>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            Pixel& p = row[x];
            // No channel of a well-formed world is above full scale.
            const auto at = [&](Channel v) { return linear[std::min<std::size_t>(v, linear.size() - 1)]; };
            const float r = at(p.red), g = at(p.green), b = at(p.blue);
            // All three sums are taken before a channel is written, since each needs the original
            // red, green and blue.
            const float out[3] = {m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b,
                                  m[6] * r + m[7] * g + m[8] * b};
            Channel* channels[3] = {&p.red, &p.green, &p.blue};
            for (int c = 0; c < 3; ++c) {
                *channels[c] = static_cast<Channel>(std::lround(Encode(encode, out[c]) * full));
            }
        }
    }
}

}  // namespace

GamutConversion::GamutConversion(const ColourTags& tags)
    : primaries_(tags.primaries), transfer_(tags.transfer) {
    const ColourConversion conversion = ConversionFor(tags);
    // The tables stay empty here, so Apply has to return before it reads them.
    if (!conversion.active) return;
    active_ = true;
    // Apply does not look at this; the caller has to ask WantsDeep. One 8-bit step of linear
    // light, 1/255, encodes to about 4.5/255, so darks would skip levels.
    wants_deep_ = conversion.wants_deep;
    const CurveRule curve = conversion.curve;
    const Primaries* from = ConvertedPrimaries(conversion.primaries);
    // With no primaries to convert, the matrix stays the identity and only the curve changes.
    if (from != nullptr) {
        Matrix to_xyz, from_xyz, to_709, m;
        RgbToXyz(*from, to_xyz);
        RgbToXyz(kBt709, from_xyz);
        Invert(from_xyz, to_709);
        // The right-hand matrix acts first: source RGB to XYZ, then XYZ to BT.709. Both share one
        // white, so each row sums to about 1 and greys stay grey.
        Multiply(to_709, to_xyz, m);
        for (int i = 0; i < 9; ++i) matrix_[i] = static_cast<float>(m[i]);
    }
    linear8_.resize(256);
    for (int v = 0; v < 256; ++v) linear8_[static_cast<std::size_t>(v)] = static_cast<float>(Linearise(curve, v / 255.0));
    linear16_.resize(PF_MAX_CHAN16 + 1);
    for (int v = 0; v <= PF_MAX_CHAN16; ++v) {
        linear16_[static_cast<std::size_t>(v)] = static_cast<float>(Linearise(curve, v / 32768.0));
    }
    // One entry more than there are steps, because Encode reads entry i + 1.
    encode_.resize(kEncodeSteps + 1);
    for (int i = 0; i <= kEncodeSteps; ++i) {
        encode_[static_cast<std::size_t>(i)] = static_cast<float>(EncodeBt709(static_cast<double>(i) / kEncodeSteps));
    }
}

bool GamutConversion::Serves(const ColourTags& tags) const {
    return tags.primaries == primaries_ && tags.transfer == transfer_;
}

void GamutConversion::Apply(PF_EffectWorld& world) const {
    if (!active_) return;
    if (refhost::IsDeep(world)) {
        ApplyTo<PF_Pixel16>(world, matrix_, linear16_, encode_);
    } else {
        ApplyTo<PF_Pixel8>(world, matrix_, linear8_, encode_);
    }
}

}  // namespace vorlant
