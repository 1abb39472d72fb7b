// The command line's options: each one's name, whether it takes a value,
// the commands it belongs to and how it sets Arguments.
#ifndef VORLANT_TOOL_CLI_OPTIONS_H
#define VORLANT_TOOL_CLI_OPTIONS_H

#include <span>
#include <string>

#include "vorlant/cli/Arguments.h"

namespace vorlant {

// Which commands an option belongs to.
enum Scope : unsigned {
    kSingle = 1u << 0,  // render INPUT
    kComp = 1u << 1,    // render --comp
    kDemo = 1u << 2,
    kInfo = 1u << 3,
    kRenders = kSingle | kComp
};

struct OptionSpec {
    const char* name;
    bool takes_value;
    unsigned scope;
    void (*apply)(Arguments&, const std::string& option, const std::string& value);
};

// Every option of the table.
std::span<const OptionSpec> Options();

// The option named name exactly, or null.
const OptionSpec* FindOption(const std::string& name);

// The command a scope stands for, for messages ("render --comp").
const char* ScopeName(unsigned scope);

}  // namespace vorlant

#endif
