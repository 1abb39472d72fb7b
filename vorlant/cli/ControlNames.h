// The effect's control values as users write them: Transfer modes by name
// (case-insensitive, spaces, hyphens and underscores alike: "screen",
// "Composite Over", "blend-classic") or number 1-18 (15, the menu's
// separator, is refused); Instance "copy" or "paste"; Clear To
// "transparent" or "current" ("current frame").
#ifndef VORLANT_TOOL_CLI_CONTROL_NAMES_H
#define VORLANT_TOOL_CLI_CONTROL_NAMES_H

#include <optional>
#include <string>

#include "host/PF_Basics.h"

namespace vorlant {

// The Transfer value of a name or number, or nothing.
std::optional<A_long> ParseTransfer(const std::string& text);
std::optional<A_long> ParseInstance(const std::string& text);
std::optional<A_long> ParseClearTo(const std::string& text);

// The menu name of a Transfer value ("Composite Over"); empty for values
// outside 1-18 and for the separator.
std::string TransferName(A_long value);

// The name users type for a Transfer value ("composite-over").
std::string TransferKey(A_long value);

// What the parsers accept, for error messages.
extern const char* const kTransferHelp;

}  // namespace vorlant

#endif
