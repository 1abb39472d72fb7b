// copy and fill: moving and setting whole pixels, no arithmetic on colour;
// rows split across the pixel threads.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "refhost/convert/PixelConvert.h"
#include "refhost/pixels/Depth.h"
#include "refhost/pixels/Geometry.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/world/World.h"

namespace refhost {
namespace {

using pixels::Placement;

// Row kernels.

void CopyRow(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
    // memmove: a copy within one world may overlap itself.
    std::memmove(dst, src, bytes);
}

// True when the rows of a copy within overlapping memory must be taken last
// to first: the destination lies ahead of the source in the direction the
// rows advance, so a forward copy would overwrite rows not yet read.
bool CopyBackwards(const std::uint8_t* dst_first, const std::uint8_t* src_first,
                   A_long dst_rowbytes, A_long src_rowbytes) {
    if (dst_rowbytes != src_rowbytes) {
        return false;
    }
    const auto dst_at = reinterpret_cast<std::uintptr_t>(dst_first);
    const auto src_at = reinterpret_cast<std::uintptr_t>(src_first);
    return dst_rowbytes > 0 ? dst_at > src_at : dst_at < src_at;
}

// The bytes [first, last) that rows [top, top + height) of a world span,
// each row_bytes long from byte skip.
struct ByteSpan {
    std::uintptr_t first;
    std::uintptr_t last;
};

ByteSpan SpanOf(const PF_EffectWorld& world, A_long top, A_long height, std::size_t skip,
                std::size_t row_bytes) {
    const auto a = reinterpret_cast<std::uintptr_t>(RowAddress(world, top) + skip);
    const auto b = reinterpret_cast<std::uintptr_t>(RowAddress(world, top + height - 1) + skip);
    return ByteSpan{std::min(a, b), std::max(a, b) + row_bytes};
}

// Every row of area set to value: the first row pixel by pixel, the others
// copied from it (a copy from a row that stays in cache runs at the speed of
// a memset), or a memset of each row when all bytes of value are equal.
template <typename Pixel>
void FillArea(PF_EffectWorld& dst, const PF_Rect& area, const Pixel& value) {
    const auto width = static_cast<std::size_t>(area.right - area.left);
    const std::size_t bytes = width * sizeof(Pixel);
    unsigned char pattern[sizeof(Pixel)];
    std::memcpy(pattern, &value, sizeof(Pixel));
    const bool uniform = std::all_of(pattern, pattern + sizeof(Pixel),
                                     [&](unsigned char c) { return c == pattern[0]; });
    std::vector<Pixel> row;
    if (!uniform) {
        row.assign(width, value);
    }
    pixels::ForEachRowBand(area.bottom - area.top, bytes, [&](long first, long end) {
        for (auto y = static_cast<A_long>(first); y < end; ++y) {
            Pixel* out = Row<Pixel>(dst, area.top + y) + area.left;
            if (uniform) {
                std::memset(out, pattern[0], bytes);
            } else {
                std::memcpy(out, row.data(), bytes);
            }
        }
    });
}

}  // namespace

PF_Err CopyPixels(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_Rect* src_rect,
                  const PF_Rect* dst_rect) {
    if (!pixels::IsUsableWorld(src) || !pixels::IsUsableWorld(dst) ||
        !pixels::SameDepth(src, dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_Rect from = src_rect ? *src_rect : pixels::Bounds(src);
    const long long to_x = dst_rect ? dst_rect->left : 0;
    const long long to_y = dst_rect ? dst_rect->top : 0;
    const Placement placed =
        pixels::Place(from, pixels::Bounds(src), to_x, to_y, pixels::ClipToWorld(dst_rect, dst));
    if (placed.Empty()) {
        return PF_Err_NONE;
    }

    const std::size_t pixel = PixelBytes(src);
    const std::size_t bytes = static_cast<std::size_t>(placed.width) * pixel;
    const std::size_t src_skip = static_cast<std::size_t>(placed.src_left) * pixel;
    const std::size_t dst_skip = static_cast<std::size_t>(placed.dst_left) * pixel;
    const ByteSpan from_span = SpanOf(src, placed.src_top, placed.height, src_skip, bytes);
    const ByteSpan to_span = SpanOf(dst, placed.dst_top, placed.height, dst_skip, bytes);
    const bool overlap = from_span.first < to_span.last && to_span.first < from_span.last;
    if (!overlap) {
        pixels::ForEachRowBand(placed.height, 2 * bytes, [&](long first, long end) {
            for (auto r = static_cast<A_long>(first); r < end; ++r) {
                CopyRow(RowAddress(dst, placed.dst_top + r) + dst_skip,
                        RowAddress(src, placed.src_top + r) + src_skip, bytes);
            }
        });
        return PF_Err_NONE;
    }
    // Within overlapping memory the order of the rows matters: one thread.
    const bool backwards =
        CopyBackwards(RowAddress(dst, placed.dst_top) + dst_skip,
                      RowAddress(src, placed.src_top) + src_skip, dst.rowbytes, src.rowbytes);
    for (A_long i = 0; i < placed.height; ++i) {
        const A_long r = backwards ? placed.height - 1 - i : i;
        CopyRow(RowAddress(dst, placed.dst_top + r) + dst_skip,
                RowAddress(src, placed.src_top + r) + src_skip, bytes);
    }
    return PF_Err_NONE;
}

PF_Err FillPixels(PF_EffectWorld& dst, const PF_Pixel* color, const PF_Rect* rect) {
    if (!pixels::IsUsableWorld(dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_Rect area = pixels::ClipToWorld(rect, dst);
    if (area.right <= area.left || area.bottom <= area.top) {
        return PF_Err_NONE;
    }
    const PF_Pixel8 value8 = color ? *color : PF_Pixel8{0, 0, 0, 0};
    if (IsDeep(dst)) {
        // The 8-bit colour widened to the 16-bit scale as every 8-bit sample is.
        const PF_Pixel16 value16{Widen8(value8.alpha), Widen8(value8.red), Widen8(value8.green),
                                 Widen8(value8.blue)};
        FillArea(dst, area, value16);
    } else {
        FillArea(dst, area, value8);
    }
    return PF_Err_NONE;
}

}  // namespace refhost
