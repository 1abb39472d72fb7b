#include "vorlant/io/VideoPixels.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

namespace vorlant {
namespace {

// One component of a pixel format that this file reads and writes itself:
// a byte, or a little-endian 16-bit word, at a fixed step.
struct Component {
    int plane = 0;
    int step = 0;
    int offset = 0;
    int shift = 0;
    int depth = 0;
    bool word = false;
};

// The component c of desc when it is stored that simply.
bool SimpleComponent(const AVPixFmtDescriptor* desc, int c, Component& out) {
    if (desc == nullptr || c >= desc->nb_components) return false;
    if (desc->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL |
                       AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT)) {
        return false;
    }
    const AVComponentDescriptor& d = desc->comp[c];
    out = {d.plane, d.step, d.offset, d.shift, d.depth, d.depth + d.shift > 8};
    if (out.depth + out.shift > 16) return false;
    if (out.word ? d.step % 2 != 0 || d.offset % 2 != 0 : false) return false;
    return true;
}

// v of in_max as out_max, rounded to nearest.
inline std::uint32_t Rescale(std::uint32_t v, std::uint32_t in_max, std::uint32_t out_max) {
    if (in_max == out_max) return v;
    return static_cast<std::uint32_t>((std::uint64_t{v} * out_max * 2u + in_max) /
                                      (std::uint64_t{in_max} * 2u));
}

// Copies component c of picture into channel `channel` of the samples.
void ReadComponent(const AVFrame& picture, const Component& c, int channel, refhost::SampleImage& image) {
    const std::uint32_t in_max = (1u << c.depth) - 1u;
    const std::uint32_t out_max = image.bits == 8 ? 255u : 65535u;
    const std::uint32_t mask = in_max;
    const std::size_t width = static_cast<std::size_t>(image.width);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = picture.data[c.plane] +
                                  static_cast<std::ptrdiff_t>(y) * picture.linesize[c.plane] +
                                  c.offset;
        std::uint8_t* out = image.bytes.data() + static_cast<std::size_t>(y) * width * 4u *
                                                     static_cast<std::size_t>(image.bits / 8);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * static_cast<std::size_t>(c.step);
            std::uint32_t v = c.word ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 : p[0];
            v = (v >> c.shift) & mask;
            const std::uint32_t s = Rescale(v, in_max, out_max);
            if (image.bits == 8) {
                out[x * 4 + static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(s);
            } else {
                const std::uint16_t w = static_cast<std::uint16_t>(s);
                std::memcpy(out + (x * 4 + static_cast<std::size_t>(channel)) * 2, &w, 2);
            }
        }
    }
}

// Writes channel `channel` of the samples (of `channels` per pixel) into
// component c of picture.
void WriteComponent(const refhost::SampleImage& image, int channel, const Component& c, AVFrame& picture) {
    const std::uint32_t in_max = image.bits == 8 ? 255u : 65535u;
    const std::uint32_t out_max = (1u << c.depth) - 1u;
    const std::size_t width = static_cast<std::size_t>(image.width);
    const std::size_t channels = static_cast<std::size_t>(image.channels);
    const std::size_t bytes = static_cast<std::size_t>(image.bits / 8);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = picture.data[c.plane] +
                            static_cast<std::ptrdiff_t>(y) * picture.linesize[c.plane] + c.offset;
        const std::uint8_t* in = image.bytes.data() + static_cast<std::size_t>(y) * width * channels * bytes;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t at = (x * channels + static_cast<std::size_t>(channel)) * bytes;
            std::uint32_t v = in[at];
            if (bytes == 2) v |= std::uint32_t{in[at + 1]} << 8;
            const std::uint32_t s = Rescale(v, in_max, out_max) << c.shift;
            std::uint8_t* p = row + x * static_cast<std::size_t>(c.step);
            if (c.word) {
                p[0] = static_cast<std::uint8_t>(s);
                p[1] = static_cast<std::uint8_t>(s >> 8);
            } else {
                p[0] = static_cast<std::uint8_t>(s);
            }
        }
    }
}

void NoFree(void*, std::uint8_t*) {}

// A picture that views samples without owning them, for the scaler.
AVFrame* ViewSamples(refhost::SampleImage& image, AVPixelFormat format) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return nullptr;
    frame->format = format;
    frame->width = image.width;
    frame->height = image.height;
    frame->data[0] = image.bytes.data();
    frame->linesize[0] = image.width * image.channels * (image.bits / 8);
    frame->buf[0] = av_buffer_create(image.bytes.data(), image.bytes.size(), NoFree, nullptr, 0);
    if (frame->buf[0] == nullptr) av_frame_free(&frame);
    return frame;
}

bool IsRgb(const AVPixFmtDescriptor* desc) {
    return desc != nullptr && ((desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components <= 2);
}

bool HasAlpha(const AVPixFmtDescriptor* desc) {
    return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Every channel of an RGB, grey or grey-alpha format copied directly; false
// when one is not stored simply.
bool CopyRgbIn(const AVFrame& picture, const AVPixFmtDescriptor* desc, refhost::SampleImage& image) {
    const bool grey = desc->nb_components <= 2;
    const int colours = grey ? 1 : 3;
    Component comps[4];
    for (int c = 0; c < desc->nb_components; ++c) {
        if (!SimpleComponent(desc, c, comps[c])) return false;
    }
    for (int ch = 0; ch < 3; ++ch) ReadComponent(picture, comps[grey ? 0 : ch], ch, image);
    if (HasAlpha(desc)) {
        ReadComponent(picture, comps[colours], 3, image);
    } else {
        const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
        for (std::size_t p = 0; p < pixels; ++p) {
            if (image.bits == 8) {
                image.bytes[p * 4 + 3] = 255;
            } else {
                image.bytes[p * 8 + 6] = 0xff;
                image.bytes[p * 8 + 7] = 0xff;
            }
        }
    }
    return true;
}

int ScalerThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n, 1u, 16u));
}

}  // namespace

Scaler::~Scaler() { sws_freeContext(context_); }

SwsContext* Scaler::Get(AVPixelFormat src, AVPixelFormat dst, int width, int height,
                        const ColourTags& yuv, bool to_rgb) {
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

bool PictureToSamples(const AVFrame& picture, const ColourTags& colour, int bits,
                      refhost::SampleImage& image, Scaler& scaler) {
    image.width = picture.width;
    image.height = picture.height;
    image.channels = 4;
    image.bits = bits;
    image.bytes.resize(image.SampleCount() * static_cast<std::size_t>(bits / 8));
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return false;
    if (IsRgb(desc) && CopyRgbIn(picture, desc, image)) return true;

    const AVPixelFormat out = bits == 8 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGBA64LE;
    SwsContext* sws = scaler.Get(format, out, picture.width, picture.height, colour, true);
    if (sws == nullptr) return false;
    AVFrame* dst = ViewSamples(image, out);
    if (dst == nullptr) return false;
    const int done = sws_scale_frame(sws, dst, &picture);
    av_frame_free(&dst);
    if (done < 0) return false;
    // The alpha plane exactly: the scaler does not map every depth's full
    // scale to full scale.
    Component alpha;
    if (HasAlpha(desc) && SimpleComponent(desc, desc->nb_components - 1, alpha)) {
        ReadComponent(picture, alpha, 3, image);
    }
    return true;
}

bool SamplesToPicture(const refhost::SampleImage& image, const ColourTags& colour, AVFrame& picture,
                      Scaler& scaler) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return false;
    const bool alpha_in = image.channels == 4;
    if (IsRgb(desc) && desc->nb_components >= 3) {
        Component comps[4];
        for (int c = 0; c < desc->nb_components; ++c) {
            if (!SimpleComponent(desc, c, comps[c])) return false;
        }
        for (int ch = 0; ch < 3; ++ch) WriteComponent(image, ch, comps[ch], picture);
        if (HasAlpha(desc)) {
            if (!alpha_in) return false;
            WriteComponent(image, 3, comps[3], picture);
        }
        return true;
    }
    const AVPixelFormat in = image.bits == 8 ? (alpha_in ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24)
                                             : (alpha_in ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGB48LE);
    SwsContext* sws = scaler.Get(in, format, image.width, image.height, colour, false);
    if (sws == nullptr) return false;
    AVFrame* src = ViewSamples(const_cast<refhost::SampleImage&>(image), in);
    if (src == nullptr) return false;
    const int done = sws_scale_frame(sws, &picture, src);
    av_frame_free(&src);
    if (done < 0) return false;
    Component alpha;
    if (alpha_in && HasAlpha(desc) && SimpleComponent(desc, desc->nb_components - 1, alpha)) {
        WriteComponent(image, 3, alpha, picture);
    }
    return true;
}

}  // namespace vorlant
