// The registration record (PiPL property list) a module carries, and its
// parser. The bytes are read from the module file without running any of
// its code.
#ifndef VORLANT_REFHOST_MODULE_REGISTRATION_H
#define VORLANT_REFHOST_MODULE_REGISTRATION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace refhost {

// A four-character code as the record stores it: the 32-bit number whose
// big-endian bytes are the characters ('8BIM' is 0x3842494D).
constexpr std::uint32_t FourCC(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}
std::string FourCCText(std::uint32_t code);

struct PiplProperty {
    std::uint32_t vendor;
    std::uint32_t key;
    std::uint32_t id;
    std::vector<std::uint8_t> data;  // without padding
};

// What a host needs from the record, decoded.
struct Registration {
    std::vector<PiplProperty> properties;  // in file order
    std::uint32_t kind = 0;
    std::string name;
    std::string category;
    std::string entry_point;  // the 64-bit Windows code entry, '8664'
    std::string match_name;
    std::uint32_t pipl_version = 0;
    std::uint32_t spec_version = 0;
    std::uint32_t effect_version = 0;
    std::uint16_t info_flags = 0;
    std::uint32_t global_out_flags = 0;
    std::uint32_t reserved_info = 0;

    const PiplProperty* Find(std::uint32_t key) const;
};

// Parses a property list. Every length is checked against the bytes given;
// returns nothing and sets *error for a damaged list, a record that is not
// an effect's, or one without a name or an entry point.
std::optional<Registration> ParseRegistration(const std::vector<std::uint8_t>& bytes,
                                              std::string* error);

}  // namespace refhost

#endif
