// Reads one named section out of a 64-bit little-endian ELF file, without
// loading it.
#ifndef VORLANT_REFHOST_MODULE_ELF_SECTION_H
#define VORLANT_REFHOST_MODULE_ELF_SECTION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace refhost {

// The bytes of the section called name. Returns nothing and sets *error
// when the file cannot be read, is not a 64-bit little-endian ELF file, is
// damaged (every offset and size is checked against the file), or has no
// such section.
std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string& path,
                                                         const std::string& name,
                                                         std::string* error);

}  // namespace refhost

#endif
