// The components of a pixel format that this code reads and writes itself,
// without the scaler: a byte, or a little-endian 16-bit word, at a fixed
// step in a plane, copied into or out of one channel of interleaved pixels
// at any of their scales, rescaled exactly so that full scale is full scale
// and zero is zero at every depth.
#ifndef VORLANT_TOOL_IO_VIDEO_COMPONENTS_H
#define VORLANT_TOOL_IO_VIDEO_COMPONENTS_H

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "vorlant/io/VideoPixelScales.h"

namespace vorlant {

// One component of a pixel format that this file reads and writes itself:
// a byte, or a little-endian 16-bit word, at a fixed step.
struct FormatComponent {
    int plane = 0;
    int step = 0;
    int offset = 0;
    int shift = 0;
    int depth = 0;
    bool word = false;
};

// The component c of desc when it is stored that simply.
bool SimpleComponent(const AVPixFmtDescriptor* desc, int c, FormatComponent& out);

// True for RGB formats and grey ones (with or without alpha).
bool IsRgb(const AVPixFmtDescriptor* desc);

bool HasAlpha(const AVPixFmtDescriptor* desc);

// Copies component c of picture into channel `channel` of out.
void ReadComponent(const AVFrame& picture, const FormatComponent& c, int channel,
                   const InterleavedPixels& out);

// Writes channel `channel` of in into component c of picture.
void WriteComponent(const InterleavedPixels& in, int channel, const FormatComponent& c,
                    AVFrame& picture);

}  // namespace vorlant

#endif
