// A plain double-precision model of the reference host's transfer modes,
// written from the W3C Compositing and Blending Level 1 formulas
// independently of the kernels under test, so that the two can be compared.
#ifndef VORLANT_TESTS_REFHOST_PIXELS_W3C_REFERENCE_H
#define VORLANT_TESTS_REFHOST_PIXELS_W3C_REFERENCE_H

#include "host/PF_World.h"

namespace refhost::test {

// Straight colour and alpha, each in [0, 1].
struct UnitPixel {
    double alpha;
    double red;
    double green;
    double blue;
};

// source composited onto backdrop in mode, the source's alpha first
// multiplied by opacity (in [0, 1]). Supported modes only.
UnitPixel ReferenceTransfer(PF_TransferMode mode, const UnitPixel& backdrop,
                            const UnitPixel& source, double opacity);

}  // namespace refhost::test

#endif
