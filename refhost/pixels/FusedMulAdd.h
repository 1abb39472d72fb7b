// a x b + c rounded once to single precision, in portable scalar code: what
// an FMA instruction computes, for the general kernels to give the same bits
// as the vector kernels that use one. (The C library's fmaf cannot stand in:
// some, MinGW-w64's among them, round twice.)
//
// The product of two floats is exact in double precision; the sum with c is
// rounded to a double and its exact error recovered (TwoSum); the double is
// then made odd where the sum was inexact ("round to odd"), and rounding
// that to float gives the correctly rounded result, since a double carries
// more than two bits beyond a float's. In an unnamed namespace, like the
// lane operations that use it.
#ifndef VORLANT_REFHOST_PIXELS_FUSED_MUL_ADD_H
#define VORLANT_REFHOST_PIXELS_FUSED_MUL_ADD_H

#include <bit>
#include <cmath>
#include <cstdint>

namespace refhost::pixels {
namespace {

[[maybe_unused]] float FusedMulAdd(float a, float b, float c) {
    const double p = static_cast<double>(a) * static_cast<double>(b);
    const double addend = c;
    const double s = p + addend;
    if (!std::isfinite(s)) {
        return static_cast<float>(s);
    }
    const double t = s - p;
    const double error = (p - (s - t)) + (addend - t);
    auto bits = std::bit_cast<std::uint64_t>(s);
    // A sum that rounds to zero is exact, so s is not 0 here.
    if (error != 0.0 && (bits & 1u) == 0) {
        bits = (error > 0.0) == (s > 0.0) ? bits + 1 : bits - 1;
    }
    return static_cast<float>(std::bit_cast<double>(bits));
}

}  // namespace
}  // namespace refhost::pixels

#endif
