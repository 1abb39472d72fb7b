/*
 * Reads a whole ELF file into memory and follows its tables to one section: the file header gives
 * the section table, one entry of that table gives the section names, and a scan by name gives the
 * bytes to copy out. Each offset and size taken from the file is checked against its length before
 * it is followed, so the steps must stay in this order.
 */
#include "refhost/module/ElfSection.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace refhost {
namespace {

constexpr std::size_t kMaxModuleBytes = std::size_t{1} << 30;

// Builds the number from the highest byte down: bytes 34 12 with width 2 give 0x12, then 0x1234.
// The caller must know that at + width lies within b.
std::uint64_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}

// True when [offset, offset + size) lies inside a file of file_size bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::size_t file_size) {
    // Comparing with file_size - offset avoids the sum offset + size, which could wrap. With 100
    // bytes, offset 90 and size 20 fail because 20 > 10.
    return offset <= file_size && size <= file_size - offset;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string& path,
                                                         const std::string& name,
                                                         std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return std::nullopt;
    };
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return fail("cannot open the file");
    }
    file.seekg(0, std::ios::end);
    const auto length = static_cast<std::streamoff>(file.tellg());
    // tellg gives -1 on failure, which the first test catches before the length is used to size
    // the buffer.
    if (length < 0 || static_cast<std::uint64_t>(length) > kMaxModuleBytes) {
        return fail("cannot read the file, or it is too large to be a module");
    }
    file.seekg(0);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(length));
    if (!file.read(reinterpret_cast<char*>(b.data()), length)) {
        return fail("cannot read the file");
    }

    constexpr std::size_t kHeaderSize = 64;
    if (b.size() < kHeaderSize || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0) {
        return fail("not a module (no ELF header)");
    }
    if (b[4] != 2 || b[5] != 1) {
        return fail("not a 64-bit little-endian module");
    }
    const std::uint64_t shoff = Le(b, 0x28, 8);
    const std::uint64_t shentsize = Le(b, 0x3A, 2);
    const std::uint64_t shnum = Le(b, 0x3C, 2);
    const std::uint64_t shstrndx = Le(b, 0x3E, 2);
    // Entries of at least 64 bytes keep every field read below inside its own entry. Both factors
    // of the product are 16-bit values, so it cannot overflow 64 bits.
    if (shentsize < 64 || shnum == 0 || shstrndx >= shnum ||
        !Inside(shoff, shentsize * shnum, b.size())) {
        return fail("damaged section table");
    }
    auto header = [&](std::uint64_t i) { return static_cast<std::size_t>(shoff + i * shentsize); };
    const std::size_t strtab = header(shstrndx);
    const std::uint64_t str_off = Le(b, strtab + 0x18, 8);
    const std::uint64_t str_size = Le(b, strtab + 0x20, 8);
    if (!Inside(str_off, str_size, b.size())) {
        return fail("damaged section name table");
    }
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::size_t h = header(i);
        const std::uint64_t name_off = Le(b, h, 4);
        if (name_off >= str_size) {
            continue;
        }
        const char* section_name = reinterpret_cast<const char*>(b.data() + str_off + name_off);
        const std::size_t max_len = static_cast<std::size_t>(str_size - name_off);
        // A name with no terminator before the table ends is skipped. This test must come first,
        // since the comparison reads up to a terminator.
        if (strnlen(section_name, max_len) == max_len || name != section_name) {
            continue;
        }
        const std::uint64_t type = Le(b, h + 0x04, 4);
        const std::uint64_t offset = Le(b, h + 0x18, 8);
        const std::uint64_t size = Le(b, h + 0x20, 8);
        constexpr std::uint64_t kNoBits = 8;
        // A section of type 8 occupies no bytes in the file, so its offset and size describe
        // nothing to copy. The first section with the right name decides the result, even when it
        // fails here.
        if (type == kNoBits || !Inside(offset, size, b.size())) {
            return fail("section " + name + " lies outside the file");
        }
        return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(offset),
                                         b.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    return fail("no " + name + " section (not a Vorlant-style module, or no registration record)");
}

}  // namespace refhost
