// swscale for the conversions between the tool's pixels and a codec's
// pictures: one scaler cached for the conversion in use, with exact rounding
// and full chroma both ways, on its own threads, and the YUV side's matrix
// and range as ColourPolicy.h decides them (the RGB side is always full
// range).
#ifndef VORLANT_TOOL_IO_VIDEO_SCALER_H
#define VORLANT_TOOL_IO_VIDEO_SCALER_H

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "vorlant/io/ColourPolicy.h"

struct SwsContext;

namespace vorlant {

// A cached scaler for one conversion; remade when the formats change. One
// thread at a time (the scaler runs its own threads inside).
class Scaler {
public:
    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // The scaler from src to dst format at this size; nullptr when swscale
    // cannot convert between them. yuv is the YUV side's colour (its matrix
    // and range), to_rgb the direction; formats that are not YUV ignore it.
    SwsContext* Get(AVPixelFormat src, AVPixelFormat dst, int width, int height,
                    const ColourTags& yuv, bool to_rgb);

private:
    SwsContext* context_ = nullptr;
    AVPixelFormat src_ = AV_PIX_FMT_NONE;
    AVPixelFormat dst_ = AV_PIX_FMT_NONE;
    int width_ = 0;
    int height_ = 0;
    ColourTags yuv_;
    bool to_rgb_ = true;
};

// Scales src into dst with sws; false when any is missing or swscale fails.
bool RunScaler(SwsContext* sws, AVFrame* dst, const AVFrame* src);

}  // namespace vorlant

#endif
