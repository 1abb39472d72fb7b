/*
 * Keeps one swscale context for the conversion last asked for. Get reuses it while formats, size,
 * direction, matrix and range match; otherwise it frees the old context, builds a new one and
 * records the key last. RunScaler converts a frame with the pointer Get returned. The Scaler owns
 * that pointer, which dangles once a later Get remakes the context, so it must not be kept across
 * calls.
 */
#include "vorlant/io/VideoScaler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <thread>

namespace vorlant {
namespace {

// swscale's name for a matrix.
int ScalerMatrix(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    // An unspecified or unlisted matrix is treated as BT.601.
    default: return SWS_CS_ITU601;
    }
}

// The YUV<->RGB conversion of an initialised scaler.
void SetScalerColour(SwsContext* scaler, const ColourTags& yuv, bool to_rgb) {
    const int* table = sws_getCoefficients(ScalerMatrix(yuv.matrix));
    // Only the JPEG tag counts as full range; an unspecified range is handled as limited.
    const int yuv_full = yuv.range == AVCOL_RANGE_JPEG ? 1 : 0;
    // The table is the YUV side's on both ends: the RGB side ignores it.
    if (to_rgb) {
        // Brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point,
        // leave the picture unadjusted.
        sws_setColorspaceDetails(scaler, table, yuv_full, table, 1, 0, 1 << 16, 1 << 16);
    } else {
        sws_setColorspaceDetails(scaler, table, 1, table, yuv_full, 0, 1 << 16, 1 << 16);
    }
}

int ScalerThreads() {
    // The count is 0 when the system cannot tell, which the clamp turns into 1; 64 cores give 16.
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 16u));
}

}  // namespace

Scaler::~Scaler() { sws_freeContext(context_); }

SwsContext* Scaler::Get(AVPixelFormat src, AVPixelFormat dst, int width, int height,
                        const ColourTags& yuv, bool to_rgb) {
    // Primaries and transfer are not compared because they never reach swscale here.
    if (context_ != nullptr && src == src_ && dst == dst_ && width == width_ && to_rgb == to_rgb_ &&
        height == height_ && yuv.matrix == yuv_.matrix && yuv.range == yuv_.range) {
        return context_;
    }
    sws_freeContext(context_);
    context_ = sws_alloc_context();
    if (context_ == nullptr) return nullptr;
    av_opt_set_int(context_, "srcw", width, 0);
    av_opt_set_int(context_, "srch", height, 0);
    av_opt_set_int(context_, "src_format", src, 0);
    av_opt_set_int(context_, "dstw", width, 0);
    av_opt_set_int(context_, "dsth", height, 0);
    av_opt_set_int(context_, "dst_format", dst, 0);
    // Exact rounding and full chroma both ways: swscale's fast paths are
    // off by up to 3 levels in 8 bits.
    av_opt_set_int(context_, "sws_flags",
                   SWS_BICUBIC | SWS_ACCURATE_RND |
                       (to_rgb ? SWS_FULL_CHR_H_INT : SWS_FULL_CHR_H_INP),
                   0);
    av_opt_set_int(context_, "threads", ScalerThreads(), 0);
    if (sws_init_context(context_, nullptr, nullptr) < 0) {
        sws_freeContext(context_);
        // The key fields still describe the previous conversion, so only the null context makes
        // the next Get rebuild.
        context_ = nullptr;
        return nullptr;
    }
    SetScalerColour(context_, yuv, to_rgb);
    src_ = src;
    dst_ = dst;
    width_ = width;
    height_ = height;
    yuv_ = yuv;
    to_rgb_ = to_rgb;
    return context_;
}

bool RunScaler(SwsContext* sws, AVFrame* dst, const AVFrame* src) {
    if (sws == nullptr || dst == nullptr || src == nullptr) return false;
    return sws_scale_frame(sws, dst, src) >= 0;
}

}  // namespace vorlant
