#include "tests/refhost/pixels/W3cReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace refhost::test {
namespace {

using Triple = std::array<double, 3>;

double Lum(const Triple& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

Triple ClipColor(Triple c) {
    const double l = Lum(c);
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    // l - n and x - l vanish only when the channels are (numerically) equal
    // to l, and then there is nothing to clip.
    if (n < 0.0 && l - n > 0.0) {
        for (double& v : c) {
            v = l + (v - l) * l / (l - n);
        }
    }
    if (x > 1.0 && x - l > 0.0) {
        for (double& v : c) {
            v = l + (v - l) * (1.0 - l) / (x - l);
        }
    }
    return c;
}

Triple SetLum(const Triple& c, double l) {
    const double d = l - Lum(c);
    return ClipColor(Triple{c[0] + d, c[1] + d, c[2] + d});
}

// The separable blend functions, B(cb, cs) for one channel.
double Separable(PF_TransferMode mode, double cb, double cs) {
    switch (mode) {
        case PF_Xfer_IN_FRONT: return cs;
        case PF_Xfer_ADD: return std::min(1.0, cb + cs);
        case PF_Xfer_MULTIPLY: return cb * cs;
        case PF_Xfer_SCREEN: return cb + cs - cb * cs;
        case PF_Xfer_OVERLAY: return Separable(PF_Xfer_HARD_LIGHT, cs, cb);
        case PF_Xfer_HARD_LIGHT:
            return cs <= 0.5 ? cb * 2.0 * cs : Separable(PF_Xfer_SCREEN, cb, 2.0 * cs - 1.0);
        case PF_Xfer_SOFT_LIGHT: {
            if (cs <= 0.5) {
                return cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
            }
            const double d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : std::sqrt(cb);
            return cb + (2.0 * cs - 1.0) * (d - cb);
        }
        case PF_Xfer_DARKEN: return std::min(cb, cs);
        case PF_Xfer_LIGHTEN: return std::max(cb, cs);
        case PF_Xfer_DIFFERENCE: return std::abs(cb - cs);
        default: throw std::invalid_argument("not a separable mode");
    }
}

Triple Blend(PF_TransferMode mode, const Triple& cb, const Triple& cs) {
    if (mode == PF_Xfer_COLOR) {
        return SetLum(cs, Lum(cb));
    }
    if (mode == PF_Xfer_LUMINOSITY) {
        return SetLum(cb, Lum(cs));
    }
    return Triple{Separable(mode, cb[0], cs[0]), Separable(mode, cb[1], cs[1]),
                  Separable(mode, cb[2], cs[2])};
}

}  // namespace

UnitPixel ReferenceTransfer(PF_TransferMode mode, const UnitPixel& backdrop,
                            const UnitPixel& source, double opacity) {
    const double as = source.alpha * opacity;
    const double ab = backdrop.alpha;
    const Triple cs{source.red, source.green, source.blue};
    const Triple cb{backdrop.red, backdrop.green, backdrop.blue};

    // Premultiplied result colour co and alpha ao; the straight colour is
    // co / ao.
    Triple co{};
    double ao = 0.0;
    if (mode == PF_Xfer_BEHIND) {
        // Destination-over: co = cb + cs (1 - ab) with premultiplied cb, cs.
        ao = ab + as * (1.0 - ab);
        for (int i = 0; i < 3; ++i) {
            co[i] = ab * cb[i] + as * cs[i] * (1.0 - ab);
        }
    } else {
        // Source-over with blending, expanded:
        // co = as (1 - ab) Cs + as ab B(Cb, Cs) + (1 - as) ab Cb.
        const Triple b = Blend(mode, cb, cs);
        ao = as + ab * (1.0 - as);
        for (int i = 0; i < 3; ++i) {
            co[i] = as * (1.0 - ab) * cs[i] + as * ab * b[i] + (1.0 - as) * ab * cb[i];
        }
    }
    if (ao == 0.0) {
        return UnitPixel{0.0, 0.0, 0.0, 0.0};
    }
    return UnitPixel{ao, co[0] / ao, co[1] / ao, co[2] / ao};
}

}  // namespace refhost::test
