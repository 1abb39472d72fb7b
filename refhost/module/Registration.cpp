/*
 * Decodes the bytes of a registration record into named fields plus a list of all its properties.
 * A bounds-checked cursor reads the header and then each property in turn; known keys also fill a
 * field, and the property is then stored in the list. What an effect must have is checked only
 * after the last property, because they may come in any order. The first problem ends the parse
 * with no result.
 */
#include "refhost/module/Registration.h"

#include <cstring>

namespace refhost {
namespace {

// A forward cursor over little-endian bytes. A read that does not fit returns false and leaves the
// position where it was, so pos_ never passes the end and Remaining() cannot wrap. It refers to
// the caller's vector, which must outlive it.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    std::size_t Remaining() const { return bytes_.size() - pos_; }

    bool U16(std::uint16_t* v) {
        if (Remaining() < 2) return false;
        *v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }

    bool U32(std::uint32_t* v) {
        if (Remaining() < 4) return false;
        *v = 0;
        for (int i = 3; i >= 0; --i) {
            *v = (*v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
        }
        pos_ += 4;
        return true;
    }

    bool Bytes(std::size_t n, std::vector<std::uint8_t>* out) {
        // Comparing n with what remains, rather than adding it to pos_, keeps a huge length from
        // the record from overflowing. The check also comes before anything is allocated.
        if (Remaining() < n) return false;
        out->assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return true;
    }

    bool Skip(std::size_t n) {
        if (Remaining() < n) return false;
        pos_ += n;
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
};

// Reads d[0] to d[3] unchecked; the caller must have made sure of four bytes.
std::uint32_t LittleU32(const std::vector<std::uint8_t>& d) {
    return static_cast<std::uint32_t>(d[0]) | (static_cast<std::uint32_t>(d[1]) << 8) |
           (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}

// Returns false so that a caller can set the text and report failure in one return statement.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Decodes one known property into the registration; unknown keys are kept
// in the property list only.
bool Decode(const PiplProperty& p, Registration* r, std::string* error) {
    // If a key occurs twice, the field keeps the later value, while Registration::Find returns the
    // earlier property.
    const std::string key = FourCCText(p.key);
    auto number = [&](std::uint32_t* out) {
        if (p.data.size() != 4) return Fail(error, "property '" + key + "' is not a 32-bit number");
        *out = LittleU32(p.data);
        return true;
    };
    auto pascal = [&](std::string* out) {
        // The first byte is the length of the text, so 03 41 62 63 reads as "Abc". Bytes after the
        // text are allowed, as the size need only be large enough.
        if (p.data.empty() || p.data[0] + 1u > p.data.size()) {
            return Fail(error, "property '" + key + "' is not a valid Pascal string");
        }
        out->assign(reinterpret_cast<const char*>(p.data.data()) + 1, p.data[0]);
        return true;
    };
    if (p.key == FourCC("kind")) return number(&r->kind);
    if (p.key == FourCC("name")) return pascal(&r->name);
    if (p.key == FourCC("catg")) return pascal(&r->category);
    if (p.key == FourCC("eMNA")) return pascal(&r->match_name);
    if (p.key == FourCC("ePVR")) return number(&r->pipl_version);
    if (p.key == FourCC("eSVR")) return number(&r->spec_version);
    if (p.key == FourCC("eVER")) return number(&r->effect_version);
    if (p.key == FourCC("eGLO")) return number(&r->global_out_flags);
    if (p.key == FourCC("aeFL")) return number(&r->reserved_info);
    if (p.key == FourCC("eINF")) {
        if (p.data.size() != 2) return Fail(error, "property 'eINF' is not a 16-bit number");
        r->info_flags = static_cast<std::uint16_t>(p.data[0] | (p.data[1] << 8));
        return true;
    }
    if (p.key == FourCC("8664")) {
        // The terminator must lie inside the data, because assign below reads up to it. Anything
        // after it is ignored.
        const void* nul = std::memchr(p.data.data(), 0, p.data.size());
        if (nul == nullptr) return Fail(error, "property '8664' is not a terminated string");
        r->entry_point.assign(reinterpret_cast<const char*>(p.data.data()));
        return true;
    }
    return true;
}

}  // namespace

std::string FourCCText(std::uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        text[static_cast<std::size_t>(i)] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// The pointer leads into properties and is valid only while that list is unchanged.
const PiplProperty* Registration::Find(std::uint32_t key) const {
    for (const PiplProperty& p : properties) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

std::optional<Registration> ParseRegistration(const std::vector<std::uint8_t>& bytes,
                                              std::string* error) {
    Reader in(bytes);
    std::uint16_t reserved = 0;
    std::uint32_t version = 0, count = 0;
    // The header takes 10 bytes: one 16-bit and two 32-bit numbers.
    if (!in.U16(&reserved) || !in.U32(&version) || !in.U32(&count)) {
        Fail(error, "registration record is shorter than its header");
        return std::nullopt;
    }
    if (reserved != 1 || version != 0) {
        Fail(error, "registration record has an unknown header");
        return std::nullopt;
    }
    // Every property takes at least 16 bytes, which bounds the count before
    // anything is reserved for it.
    if (count > in.Remaining() / 16) {
        Fail(error, "registration record claims " + std::to_string(count) +
                        " properties but is too short for them");
        return std::nullopt;
    }
    Registration r;
    r.properties.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        PiplProperty p{};
        std::uint32_t length = 0;
        if (!in.U32(&p.vendor) || !in.U32(&p.key) || !in.U32(&p.id) || !in.U32(&length) ||
            !in.Bytes(length, &p.data)) {
            Fail(error, "registration record property " + std::to_string(i + 1) +
                            " runs past the end of the record");
            return std::nullopt;
        }
        // Data is padded to a multiple of 4: length 5 gives 3 bytes and length 8 gives 0. The last
        // property may lack its padding, hence the limit to what remains.
        const std::size_t pad = (4 - length % 4) % 4;
        if (!in.Skip(std::min(pad, in.Remaining()))) {
            return std::nullopt;
        }
        // Decoding reads p.data, so it must come before the move into the list.
        if (!Decode(p, &r, error)) {
            return std::nullopt;
        }
        r.properties.push_back(std::move(p));
    }
    if (r.kind != FourCC("eFKT")) {
        Fail(error, "registration record is not an effect's (kind '" + FourCCText(r.kind) + "')");
        return std::nullopt;
    }
    if (r.name.empty()) {
        Fail(error, "registration record has no name");
        return std::nullopt;
    }
    if (r.entry_point.empty()) {
        Fail(error, "registration record names no entry point ('8664')");
        return std::nullopt;
    }
    // Bytes left over after the last counted property are ignored.
    return r;
}

}  // namespace refhost
