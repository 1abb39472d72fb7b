// The channels a conversion copies exactly itself instead of through the
// scaler: every channel of an RGB, grey or grey-alpha picture, and the alpha
// plane of a YUV one (the scaler does not map every depth's full scale to
// full scale).
#ifndef VORLANT_TOOL_IO_VIDEO_EXACT_CHANNELS_H
#define VORLANT_TOOL_IO_VIDEO_EXACT_CHANNELS_H

#include "vorlant/io/VideoComponents.h"

namespace vorlant {

// Every channel of an RGB, grey or grey-alpha format copied directly (alpha
// full scale when the format has none); false when one is not stored simply.
bool CopyRgbIn(const AVFrame& picture, const AVPixFmtDescriptor* desc, const InterleavedPixels& out);

// Every channel of in written to an RGB format directly; false when the
// format is not stored simply or wants alpha that in does not have.
bool CopyRgbOut(const InterleavedPixels& in, const AVPixFmtDescriptor* desc, AVFrame& picture);

// The alpha plane of a YUV picture into out's alpha, and back; nothing for
// a format without one (or, writing, pixels without alpha).
void ReadAlphaPlane(const AVFrame& picture, const AVPixFmtDescriptor* desc, const InterleavedPixels& out);
void WriteAlphaPlane(const InterleavedPixels& in, const AVPixFmtDescriptor* desc, AVFrame& picture);

}  // namespace vorlant

#endif
