/*
 * Moves single components between libav pictures and interleaved pixels, rescaling between the
 * component's bit depth and the pixels' scale. SimpleComponent must first accept a component and
 * describe its layout; ReadComponent and WriteComponent then trust that description without
 * further checks. Both pick a template instance by the pixels' scale once per call, which keeps
 * that choice out of the pixel loops.
 */
#include "vorlant/io/VideoComponents.h"

namespace vorlant {
namespace {

template <ChannelScale S>
void ReadComponentAs(const AVFrame& picture, const FormatComponent& c, int channel, const InterleavedPixels& out) {
    // Full scale for the depth: 10 bits give 1023, and 16 bits give 65535, which still fits the
    // unsigned 32-bit shift.
    const std::uint32_t in_max = (1u << c.depth) - 1u;
    const std::size_t width = static_cast<std::size_t>(out.width);
    const std::size_t step = static_cast<std::size_t>(c.step);
    for (int y = 0; y < out.height; ++y) {
        // The row offset is computed signed because libav allows a negative linesize, for pictures
        // stored bottom up.
        const std::uint8_t* row = picture.data[c.plane] +
                                  static_cast<std::ptrdiff_t>(y) * picture.linesize[c.plane] +
                                  c.offset;
        std::uint8_t* o = out.data + static_cast<std::size_t>(y) * out.row_bytes + out.at[channel];
        for (std::size_t x = 0; x < width; ++x, o += out.pixel_bytes) {
            const std::uint8_t* p = row + x * step;
            // The word is put together from its bytes, low byte first, so neither the host's byte
            // order nor the row's alignment matters.
            std::uint32_t v = c.word ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 : p[0];
            // Drops padding below the value and masks what lies above it: a 10-bit sample with
            // shift 6 stored as 0xFFC0 becomes 1023, its full scale.
            v = (v >> c.shift) & in_max;
            StoreChannel<S>(o, Rescale(v, in_max, kFullScale<S>));
        }
    }
}

template <ChannelScale S>
void WriteComponentAs(const InterleavedPixels& in, int channel, const FormatComponent& c, AVFrame& picture) {
    const std::uint32_t out_max = (1u << c.depth) - 1u;
    const std::size_t width = static_cast<std::size_t>(in.width);
    const std::size_t step = static_cast<std::size_t>(c.step);
    for (int y = 0; y < in.height; ++y) {
        std::uint8_t* row = picture.data[c.plane] +
                            static_cast<std::ptrdiff_t>(y) * picture.linesize[c.plane] + c.offset;
        const std::uint8_t* i = in.data + static_cast<std::size_t>(y) * in.row_bytes + in.at[channel];
        for (std::size_t x = 0; x < width; ++x, i += in.pixel_bytes) {
            // Rescaled to the component's depth first and shifted after, the reverse of reading:
            // 10-bit full scale with shift 6 is stored as 1023 << 6, or 0xFFC0.
            const std::uint32_t s = Rescale(LoadChannel<S>(i), kFullScale<S>, out_max) << c.shift;
            std::uint8_t* p = row + x * step;
            // The whole byte or word is replaced, padding bits included, so the component must not
            // share its bytes with another one.
            p[0] = static_cast<std::uint8_t>(s);
            if (c.word) p[1] = static_cast<std::uint8_t>(s >> 8);
        }
    }
}

}  // namespace

// The result in out counts only when this returns true, as the last two tests run after it has
// been filled.
bool SimpleComponent(const AVPixFmtDescriptor* desc, int c, FormatComponent& out) {
    if (desc == nullptr || c >= desc->nb_components) return false;
    // Each of these flags breaks the byte or little-endian word layout: big-endian words,
    // bit-packed samples, palette indices, hardware surfaces without plain planes, and floating
    // point values.
    if (desc->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL |
                       AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT)) {
        return false;
    }
    const AVComponentDescriptor& d = desc->comp[c];
    // A component is a word when its top bit lies beyond the first byte: depth 8 with shift 0 is a
    // byte, depth 10 with shift 0 is a word.
    out = {d.plane, d.step, d.offset, d.shift, d.depth, d.depth + d.shift > 8};
    if (out.depth + out.shift > 16) return false;
    // Words must start on even offsets at even steps; bytes may lie anywhere.
    if (out.word ? d.step % 2 != 0 || d.offset % 2 != 0 : false) return false;
    return true;
}

// Grey formats carry no RGB flag, so they are recognised by having one or two components; planar
// YUV has at least three.
bool IsRgb(const AVPixFmtDescriptor* desc) {
    return desc != nullptr && ((desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components <= 2);
}

bool HasAlpha(const AVPixFmtDescriptor* desc) {
    return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
}

void ReadComponent(const AVFrame& picture, const FormatComponent& c, int channel, const InterleavedPixels& out) {
    switch (out.scale) {
    case ChannelScale::k8: return ReadComponentAs<ChannelScale::k8>(picture, c, channel, out);
    case ChannelScale::k16: return ReadComponentAs<ChannelScale::k16>(picture, c, channel, out);
    case ChannelScale::kWorld16: return ReadComponentAs<ChannelScale::kWorld16>(picture, c, channel, out);
    }
}

void WriteComponent(const InterleavedPixels& in, int channel, const FormatComponent& c, AVFrame& picture) {
    switch (in.scale) {
    case ChannelScale::k8: return WriteComponentAs<ChannelScale::k8>(in, channel, c, picture);
    case ChannelScale::k16: return WriteComponentAs<ChannelScale::k16>(in, channel, c, picture);
    case ChannelScale::kWorld16: return WriteComponentAs<ChannelScale::kWorld16>(in, channel, c, picture);
    }
}


}  // namespace vorlant
