// "Did you mean" for names users type: the one name of a list that a
// mistyped text is nearest to, counted in single-character edits.
//
// Thread: pure functions.
#ifndef VORLANT_REFHOST_SESSION_NEAREST_NAME_H
#define VORLANT_REFHOST_SESSION_NEAREST_NAME_H

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace refhost {

// The optimal string alignment distance of a and b: insertions, deletions,
// substitutions and swaps of two neighbouring characters, each one edit.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The index of the name nearest to text, when it is at most a third of that
// name's length (at least 1) away and no other name is as near; nothing
// otherwise, and for texts over 64 characters (the table costs the product
// of the lengths). Empty names are skipped.
std::optional<std::size_t> NearestName(std::string_view text, const std::vector<std::string_view>& names);

}  // namespace refhost

#endif
