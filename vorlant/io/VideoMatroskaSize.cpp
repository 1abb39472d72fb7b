#include "vorlant/io/VideoMatroskaSize.h"

#include <cstdio>

namespace vorlant {
namespace {

// An EBML variable-length number at p (at most end), its length in len;
// with keep_marker the length bits stay (as element IDs are written).
// Returns -1 when malformed, -2 for the "unknown size" of a live stream.
std::int64_t ReadVint(const unsigned char* p, const unsigned char* end, bool keep_marker, int& len) {
    if (p >= end || *p == 0) return -1;
    len = 1;
    while (!(*p & (0x80 >> (len - 1)))) ++len;
    if (len > 8 || p + len > end) return -1;
    std::uint64_t v = keep_marker ? *p : (*p & (0xffu >> len));
    bool all_ones = v == (0xffu >> len);
    for (int i = 1; i < len; ++i) {
        v = v << 8 | p[i];
        all_ones = all_ones && p[i] == 0xff;
    }
    if (!keep_marker && all_ones) return -2;
    return v > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(v);
}

}  // namespace

std::int64_t MatroskaShortfall(const std::string& path, std::int64_t& declared, std::int64_t& size) {
    unsigned char head[256];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    const std::size_t n = std::fread(head, 1, sizeof(head), f);
    const bool sized = std::fseek(f, 0, SEEK_END) == 0;
    size = sized ? std::ftell(f) : -1;
    std::fclose(f);
    const unsigned char* p = head;
    const unsigned char* end = head + n;
    int len = 0;
    // The EBML header, then the Segment.
    if (ReadVint(p, end, true, len) != 0x1A45DFA3) return 0;
    p += len;
    const std::int64_t header = ReadVint(p, end, false, len);
    if (header < 0 || header > end - p - len) return 0;
    p += len + header;
    if (ReadVint(p, end, true, len) != 0x18538067) return 0;
    p += len;
    const std::int64_t segment = ReadVint(p, end, false, len);
    if (segment < 0 || size < 0) return 0;
    p += len;
    declared = (p - head) + segment;
    return declared > size ? declared - size : 0;
}


}  // namespace vorlant
