// The three Classic transfer modes, computed by the effect pixel by pixel.
//
// Every pass takes (input, accumulation, output, x) with x the amount in
// [0, 1]. Unless the accumulation frame and the output both have exactly the
// input's width and height, a pass returns at once and writes nothing.
// Otherwise it visits every pixel, row by row from row 0 and left to right,
// and writes the new value both into the accumulation frame and into the
// output. The input is only read. The passes allocate nothing and call
// nothing on the host; they run on any worlds in plain memory.
//
// The arithmetic is fixed step by step (single precision, in the order
// written) so results are bit-exact across compilers and machines.
#ifndef VORLANT_RENDER_CLASSIC_PASSES_H
#define VORLANT_RENDER_CLASSIC_PASSES_H

#include "render/Pixel.h"

// Blend - Classic: per channel, alpha included,
// new = trunc(float(a - i) * x + float(i)); a accumulation, i input.
template <typename Pixel>
void ClassicBlendPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                      PF_EffectWorld& output, float x);

// Composite Over - Classic: fade the accumulation alpha by x, then the input
// over the faded accumulation.
template <typename Pixel>
void ClassicOverPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                     PF_EffectWorld& output, float x);

// Composite Under - Classic: fade the accumulation alpha by x, then the
// faded accumulation over the input.
template <typename Pixel>
void ClassicUnderPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                      PF_EffectWorld& output, float x);

// Straight-alpha over operator in integer arithmetic.
Pixel8 OverPixel8(Pixel8 top, Pixel8 bottom);
Pixel16 OverPixel16(Pixel16 top, Pixel16 bottom);

#endif
