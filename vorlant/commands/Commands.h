// The program's commands. Each returns normally on success and reports
// failures by throwing the errors of run/Errors.h.
#ifndef VORLANT_TOOL_COMMANDS_COMMANDS_H
#define VORLANT_TOOL_COMMANDS_COMMANDS_H

#include "vorlant/cli/Arguments.h"

namespace vorlant {

// What the commands know about where they run.
struct Environment {
    bool stderr_is_terminal = false;  // progress is shown only then
};

// vorlant render: one input, or a comp file.
void RunRenderCommand(const Arguments& args, const Environment& env);

// vorlant demo: a synthesised clip rendered in a handful of Transfer modes.
void RunDemoCommand(const Arguments& args, const Environment& env);

// vorlant info: the module's registration record, About text and controls.
void RunInfoCommand(const Arguments& args);

// The module file: --module, else the one built with the program.
std::string ModulePath(const Arguments& args);

}  // namespace vorlant

#endif
