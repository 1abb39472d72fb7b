// The demo's clip, made from nothing: an opaque background (a still) and a
// layer of soft-edged shapes with alpha that move across it. Pure functions
// of their arguments; 8-bit RGBA samples.
#ifndef VORLANT_TOOL_DEMO_DEMO_CLIP_H
#define VORLANT_TOOL_DEMO_DEMO_CLIP_H

#include "refhost/convert/PixelConvert.h"

namespace vorlant {

struct DemoClipSize {
    int width = 320;
    int height = 180;
    int frames = 72;  // 3 s at 24 fps
    int fps = 24;
};

// A dark vertical gradient with a faint grid, fully opaque.
refhost::SampleImage DemoBackground(const DemoClipSize& size);

// Frame k of the shapes layer: three shapes with soft edges and partial
// alpha on a transparent frame.
refhost::SampleImage DemoShapes(const DemoClipSize& size, int k);

}  // namespace vorlant

#endif
