/*
 * Wraps memory owned elsewhere in libav frames, without copying. ViewSamples and ViewWorld only
 * work out the row and total sizes, and ViewRows builds the frame; the memory must outlive every
 * reference to it.
 */
#include "vorlant/io/VideoFrameViews.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include <algorithm>

namespace vorlant {
namespace {

// Called when the last reference goes; doing nothing leaves the memory to its owner.
void NoFree(void*, std::uint8_t*) {}

}  // namespace

LibAvFrame ViewRows(std::uint8_t* data, std::size_t bytes, std::size_t row_bytes, int width,
                  int height, AVPixelFormat format) {
    LibAvFrame frame(av_frame_alloc());
    if (frame == nullptr) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->data[0] = data;
    frame->linesize[0] = static_cast<int>(row_bytes);
    // With a buffer attached, libav can take further references to the frame instead of copying
    // its pixels.
    frame->buf[0] = av_buffer_create(data, bytes, NoFree, nullptr, 0);
    if (frame->buf[0] == nullptr) frame.reset();
    return frame;
}

LibAvFrame ViewSamples(const refhost::SampleImage& image, AVPixelFormat format) {
    // Sample rows have no padding: 1920 pixels of 4 channels at 16 bits take 1920 * 4 * 2 = 15360
    // bytes.
    return ViewRows(const_cast<std::uint8_t*>(image.bytes.data()), image.bytes.size(),
                    static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels) *
                        static_cast<std::size_t>(image.bits / 8),
                    image.width, image.height, format);
}

LibAvFrame ViewWorld(const PF_EffectWorld& world, AVPixelFormat format) {
    // Uses the world's own row size, which may include padding. A negative height counts as zero,
    // as the cast would otherwise turn it into a huge size.
    const std::size_t rows = static_cast<std::size_t>(world.rowbytes) *
                             static_cast<std::size_t>(std::max(world.height, 0));
    return ViewRows(static_cast<std::uint8_t*>(world.data), rows,
                    static_cast<std::size_t>(world.rowbytes), world.width, world.height, format);
}

}  // namespace vorlant
