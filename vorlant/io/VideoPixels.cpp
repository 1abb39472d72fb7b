#include "vorlant/io/VideoPixels.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include "refhost/world/World.h"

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

// How the interleaved pixels on the tool's side store a channel: 8 bits of
// full scale 255, 16 bits of 65535 (samples) or 16 bits of 32768 (worlds).
// A 16-bit world channel is always taken as a 16-bit sample converted with
// FileToWorld16 and WorldToFile16, so a world holds exactly what the samples
// converted into it would.
enum class Scale { k8, k16, kWorld16 };

// Interleaved pixels in memory someone else owns: channel c (red, green,
// blue, alpha) of pixel x of row y at data + y x row_bytes + x x pixel_bytes
// + at[c]; at[3] is -1 when there is no alpha.
struct Pixels {
    std::uint8_t* data = nullptr;
    std::size_t row_bytes = 0;
    int width = 0;
    int height = 0;
    std::size_t pixel_bytes = 0;
    int at[4] = {0, 0, 0, -1};
    Scale scale = Scale::k8;
};

Pixels OfSamples(const refhost::SampleImage& image) {
    Pixels p;
    p.data = const_cast<std::uint8_t*>(image.bytes.data());
    const std::size_t sample = image.bits == 8 ? 1u : 2u;
    p.pixel_bytes = static_cast<std::size_t>(image.channels) * sample;
    p.row_bytes = static_cast<std::size_t>(image.width) * p.pixel_bytes;
    p.width = image.width;
    p.height = image.height;
    for (int c = 0; c < 4; ++c) p.at[c] = c < image.channels ? c * static_cast<int>(sample) : -1;
    p.scale = image.bits == 8 ? Scale::k8 : Scale::k16;
    return p;
}

// Worlds hold A, R, G, B.
Pixels OfWorld(const PF_EffectWorld& world) {
    Pixels p;
    p.data = static_cast<std::uint8_t*>(world.data);
    p.row_bytes = static_cast<std::size_t>(world.rowbytes);
    p.width = world.width;
    p.height = world.height;
    const bool deep = refhost::IsDeep(world);
    const int sample = deep ? 2 : 1;
    p.pixel_bytes = static_cast<std::size_t>(4 * sample);
    p.at[0] = sample;
    p.at[1] = 2 * sample;
    p.at[2] = 3 * sample;
    p.at[3] = 0;
    p.scale = deep ? Scale::kWorld16 : Scale::k8;
    return p;
}

template <Scale S>
constexpr std::uint32_t kFullScale = S == Scale::k8 ? 255u : 65535u;

template <Scale S>
inline void StoreChannel(std::uint8_t* p, std::uint32_t sample) {
    if constexpr (S == Scale::k8) {
        *p = static_cast<std::uint8_t>(sample);
    } else {
        const std::uint16_t w = S == Scale::kWorld16
                                    ? refhost::FileToWorld16(static_cast<std::uint16_t>(sample))
                                    : static_cast<std::uint16_t>(sample);
        std::memcpy(p, &w, 2);
    }
}

template <Scale S>
inline std::uint32_t LoadChannel(const std::uint8_t* p) {
    if constexpr (S == Scale::k8) {
        return *p;
    } else {
        std::uint16_t w;
        std::memcpy(&w, p, 2);
        return S == Scale::kWorld16 ? refhost::WorldToFile16(w) : w;
    }
}

// Copies component c of picture into channel `channel` of out.
template <Scale S>
void ReadComponentAs(const AVFrame& picture, const Component& c, int channel, const Pixels& out) {
    const std::uint32_t in_max = (1u << c.depth) - 1u;
    const std::size_t width = static_cast<std::size_t>(out.width);
    const std::size_t step = static_cast<std::size_t>(c.step);
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* row = picture.data[c.plane] +
                                  static_cast<std::ptrdiff_t>(y) * picture.linesize[c.plane] +
                                  c.offset;
        std::uint8_t* o = out.data + static_cast<std::size_t>(y) * out.row_bytes + out.at[channel];
        for (std::size_t x = 0; x < width; ++x, o += out.pixel_bytes) {
            const std::uint8_t* p = row + x * step;
            std::uint32_t v = c.word ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 : p[0];
            v = (v >> c.shift) & in_max;
            StoreChannel<S>(o, Rescale(v, in_max, kFullScale<S>));
        }
    }
}

void ReadComponent(const AVFrame& picture, const Component& c, int channel, const Pixels& out) {
    switch (out.scale) {
    case Scale::k8: return ReadComponentAs<Scale::k8>(picture, c, channel, out);
    case Scale::k16: return ReadComponentAs<Scale::k16>(picture, c, channel, out);
    case Scale::kWorld16: return ReadComponentAs<Scale::kWorld16>(picture, c, channel, out);
    }
}

// Writes channel `channel` of in into component c of picture.
template <Scale S>
void WriteComponentAs(const Pixels& in, int channel, const Component& c, AVFrame& picture) {
    const std::uint32_t out_max = (1u << c.depth) - 1u;
    const std::size_t width = static_cast<std::size_t>(in.width);
    const std::size_t step = static_cast<std::size_t>(c.step);
    for (int y = 0; y < in.height; ++y) {
        std::uint8_t* row = picture.data[c.plane] +
                            static_cast<std::ptrdiff_t>(y) * picture.linesize[c.plane] + c.offset;
        const std::uint8_t* i = in.data + static_cast<std::size_t>(y) * in.row_bytes + in.at[channel];
        for (std::size_t x = 0; x < width; ++x, i += in.pixel_bytes) {
            const std::uint32_t s = Rescale(LoadChannel<S>(i), kFullScale<S>, out_max) << c.shift;
            std::uint8_t* p = row + x * step;
            p[0] = static_cast<std::uint8_t>(s);
            if (c.word) p[1] = static_cast<std::uint8_t>(s >> 8);
        }
    }
}

void WriteComponent(const Pixels& in, int channel, const Component& c, AVFrame& picture) {
    switch (in.scale) {
    case Scale::k8: return WriteComponentAs<Scale::k8>(in, channel, c, picture);
    case Scale::k16: return WriteComponentAs<Scale::k16>(in, channel, c, picture);
    case Scale::kWorld16: return WriteComponentAs<Scale::kWorld16>(in, channel, c, picture);
    }
}

// Sets channel `channel` of every pixel to full scale.
void FillFull(const Pixels& out, int channel) {
    const std::size_t width = static_cast<std::size_t>(out.width);
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* o = out.data + static_cast<std::size_t>(y) * out.row_bytes + out.at[channel];
        for (std::size_t x = 0; x < width; ++x, o += out.pixel_bytes) {
            switch (out.scale) {
            case Scale::k8: *o = 255; break;
            case Scale::k16: StoreChannel<Scale::k16>(o, 65535u); break;
            case Scale::kWorld16: StoreChannel<Scale::kWorld16>(o, 65535u); break;
            }
        }
    }
}

void NoFree(void*, std::uint8_t*) {}

// A picture of one packed plane that views memory without owning it, for
// the scaler.
AVFrame* ViewRows(std::uint8_t* data, std::size_t bytes, std::size_t row_bytes, int width,
                  int height, AVPixelFormat format) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->data[0] = data;
    frame->linesize[0] = static_cast<int>(row_bytes);
    frame->buf[0] = av_buffer_create(data, bytes, NoFree, nullptr, 0);
    if (frame->buf[0] == nullptr) av_frame_free(&frame);
    return frame;
}

AVFrame* ViewSamples(const refhost::SampleImage& image, AVPixelFormat format) {
    return ViewRows(const_cast<std::uint8_t*>(image.bytes.data()), image.bytes.size(),
                    static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels) *
                        static_cast<std::size_t>(image.bits / 8),
                    image.width, image.height, format);
}

AVFrame* ViewWorld(const PF_EffectWorld& world, AVPixelFormat format) {
    const std::size_t rows = static_cast<std::size_t>(world.rowbytes) *
                             static_cast<std::size_t>(std::max(world.height, 0));
    return ViewRows(static_cast<std::uint8_t*>(world.data), rows,
                    static_cast<std::size_t>(world.rowbytes), world.width, world.height, format);
}

bool IsRgb(const AVPixFmtDescriptor* desc) {
    return desc != nullptr && ((desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components <= 2);
}

bool HasAlpha(const AVPixFmtDescriptor* desc) {
    return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Every channel of an RGB, grey or grey-alpha format copied directly; false
// when one is not stored simply.
bool CopyRgbIn(const AVFrame& picture, const AVPixFmtDescriptor* desc, const Pixels& out) {
    const bool grey = desc->nb_components <= 2;
    const int colours = grey ? 1 : 3;
    Component comps[4];
    for (int c = 0; c < desc->nb_components; ++c) {
        if (!SimpleComponent(desc, c, comps[c])) return false;
    }
    for (int ch = 0; ch < 3; ++ch) ReadComponent(picture, comps[grey ? 0 : ch], ch, out);
    if (HasAlpha(desc)) {
        ReadComponent(picture, comps[colours], 3, out);
    } else {
        FillFull(out, 3);
    }
    return true;
}

// Every channel of in written to an RGB format directly; false when the
// format is not stored simply or wants alpha that in does not have.
bool CopyRgbOut(const Pixels& in, const AVPixFmtDescriptor* desc, AVFrame& picture) {
    Component comps[4];
    for (int c = 0; c < desc->nb_components; ++c) {
        if (!SimpleComponent(desc, c, comps[c])) return false;
    }
    for (int ch = 0; ch < 3; ++ch) WriteComponent(in, ch, comps[ch], picture);
    if (HasAlpha(desc)) {
        if (in.at[3] < 0) return false;
        WriteComponent(in, 3, comps[3], picture);
    }
    return true;
}

// The alpha plane of a YUV picture exactly: the scaler does not map every
// depth's full scale to full scale.
void ReadAlphaPlane(const AVFrame& picture, const AVPixFmtDescriptor* desc, const Pixels& out) {
    Component alpha;
    if (HasAlpha(desc) && SimpleComponent(desc, desc->nb_components - 1, alpha)) {
        ReadComponent(picture, alpha, 3, out);
    }
}

void WriteAlphaPlane(const Pixels& in, const AVPixFmtDescriptor* desc, AVFrame& picture) {
    Component alpha;
    if (in.at[3] >= 0 && HasAlpha(desc) && SimpleComponent(desc, desc->nb_components - 1, alpha)) {
        WriteComponent(in, 3, alpha, picture);
    }
}

// RGB for the scaler as three planes (GBRP or GBRP16LE: green, blue, red),
// each width x height packed, of 8 or 16 bits, in scratch's bytes. Planar
// rather than interleaved: swscale's YUV to packed RGB with exact rounding
// and full chroma runs about four times slower than to planes, and its
// packed 16-bit RGB looks up the format's byte order at every pixel; the
// values are the same.
AVFrame* ViewPlanes(refhost::SampleImage& scratch, int width, int height, int bits) {
    scratch.width = width;
    scratch.height = height;
    scratch.channels = 3;
    scratch.bits = bits;
    const std::size_t sample = bits == 8 ? 1u : 2u;
    scratch.bytes.resize(scratch.SampleCount() * sample);
    AVFrame* frame = ViewRows(scratch.bytes.data(), scratch.bytes.size(),
                              static_cast<std::size_t>(width) * sample, width, height,
                              bits == 8 ? AV_PIX_FMT_GBRP : AV_PIX_FMT_GBRP16LE);
    if (frame == nullptr) return nullptr;
    const std::size_t plane =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sample;
    for (int i = 1; i < 3; ++i) {
        frame->data[i] = scratch.bytes.data() + plane * static_cast<std::size_t>(i);
        frame->linesize[i] = frame->linesize[0];
    }
    return frame;
}

// The 8-bit planes into an 8-bit world, opaque: bytes moved as they are.
void PlanesToWorld8(const AVFrame& planes, PF_EffectWorld& world) {
    for (A_long y = 0; y < world.height; ++y) {
        const auto row = [&](int i) {
            return planes.data[i] + static_cast<std::ptrdiff_t>(y) * planes.linesize[i];
        };
        const std::uint8_t* g = row(0);
        const std::uint8_t* b = row(1);
        const std::uint8_t* r = row(2);
        PF_Pixel8* out = refhost::Row<PF_Pixel8>(world, y);
        for (A_long x = 0; x < world.width; ++x) out[x] = PF_Pixel8{255, r[x], g[x], b[x]};
    }
}

// Row y of 16-bit plane i of a view made by ViewPlanes.
inline std::uint16_t* PlaneRow(const AVFrame& planes, int i, A_long y) {
    return reinterpret_cast<std::uint16_t*>(planes.data[i] +
                                            static_cast<std::ptrdiff_t>(y) * planes.linesize[i]);
}

// The planes into a 16-bit world, opaque: one exact pass.
void PlanesToWorld16(const AVFrame& planes, PF_EffectWorld& world) {
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint16_t* g = PlaneRow(planes, 0, y);
        const std::uint16_t* b = PlaneRow(planes, 1, y);
        const std::uint16_t* r = PlaneRow(planes, 2, y);
        PF_Pixel16* out = refhost::Row<PF_Pixel16>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            out[x].alpha = PF_MAX_CHAN16;
            out[x].red = refhost::FileToWorld16(r[x]);
            out[x].green = refhost::FileToWorld16(g[x]);
            out[x].blue = refhost::FileToWorld16(b[x]);
        }
    }
}

// A 16-bit world's colours into the planes: one exact pass.
void World16ToPlanes(const PF_EffectWorld& world, const AVFrame& planes) {
    for (A_long y = 0; y < world.height; ++y) {
        std::uint16_t* g = PlaneRow(planes, 0, y);
        std::uint16_t* b = PlaneRow(planes, 1, y);
        std::uint16_t* r = PlaneRow(planes, 2, y);
        const PF_Pixel16* in = refhost::Row<PF_Pixel16>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            r[x] = refhost::WorldToFile16(in[x].red);
            g[x] = refhost::WorldToFile16(in[x].green);
            b[x] = refhost::WorldToFile16(in[x].blue);
        }
    }
}

}  // namespace

bool PictureToWorld(const AVFrame& picture, const ColourTags& colour, PF_EffectWorld& world,
                    Scaler& scaler, refhost::SampleImage& scratch) {
    if (picture.width != world.width || picture.height != world.height) return false;
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return false;
    const Pixels out = OfWorld(world);
    if (IsRgb(desc) && CopyRgbIn(picture, desc, out)) return true;

    // Planes first, then one pass into the world's A, R, G, B channels:
    // 8-bit ones moved, 16-bit ones mapped exactly (swscale has no 0..32768
    // format).
    const bool deep = refhost::IsDeep(world);
    SwsContext* sws = scaler.Get(format, deep ? AV_PIX_FMT_GBRP16LE : AV_PIX_FMT_GBRP,
                                 picture.width, picture.height, colour, true);
    AVFrame* planes = ViewPlanes(scratch, picture.width, picture.height, deep ? 16 : 8);
    const bool done = RunScaler(sws, planes, &picture);
    if (done && deep) PlanesToWorld16(*planes, world);
    if (done && !deep) PlanesToWorld8(*planes, world);
    av_frame_free(&planes);
    if (!done) return false;
    ReadAlphaPlane(picture, desc, out);
    return true;
}

bool WorldToPicture(const PF_EffectWorld& world, const ColourTags& colour, AVFrame& picture,
                    Scaler& scaler, refhost::SampleImage& scratch) {
    if (picture.width != world.width || picture.height != world.height) return false;
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return false;
    const Pixels in = OfWorld(world);
    if (IsRgb(desc) && desc->nb_components >= 3) return CopyRgbOut(in, desc, picture);
    bool done = false;
    if (refhost::IsDeep(world)) {
        // One exact pass into 16-bit planes, then the scaler.
        AVFrame* planes = ViewPlanes(scratch, world.width, world.height, 16);
        if (planes != nullptr) {
            World16ToPlanes(world, *planes);
            SwsContext* sws =
                scaler.Get(AV_PIX_FMT_GBRP16LE, format, world.width, world.height, colour, false);
            done = RunScaler(sws, &picture, planes);
        }
        av_frame_free(&planes);
    } else {
        SwsContext* sws =
            scaler.Get(AV_PIX_FMT_ARGB, format, world.width, world.height, colour, false);
        AVFrame* src = ViewWorld(world, AV_PIX_FMT_ARGB);
        done = RunScaler(sws, &picture, src);
        av_frame_free(&src);
    }
    if (!done) return false;
    WriteAlphaPlane(in, desc, picture);
    return true;
}

bool SamplesToPicture(const refhost::SampleImage& image, const ColourTags& colour, AVFrame& picture,
                      Scaler& scaler) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return false;
    const Pixels in = OfSamples(image);
    if (IsRgb(desc) && desc->nb_components >= 3) return CopyRgbOut(in, desc, picture);
    const bool alpha_in = image.channels == 4;
    const AVPixelFormat from = image.bits == 8 ? (alpha_in ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24)
                                               : (alpha_in ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGB48LE);
    SwsContext* sws = scaler.Get(from, format, image.width, image.height, colour, false);
    AVFrame* src = ViewSamples(image, from);
    const bool done = RunScaler(sws, &picture, src);
    av_frame_free(&src);
    if (!done) return false;
    WriteAlphaPlane(in, desc, picture);
    return true;
}

}  // namespace vorlant
