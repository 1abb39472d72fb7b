// Warnings: something the render did that the user may not expect, said in
// one line on stderr ("vorlant: warning: ..."), with control characters
// escaped as in errors. They are printed with --quiet too: --quiet silences
// the progress and the summary, not what the user should know.
#ifndef VORLANT_TOOL_RUN_WARNING_H
#define VORLANT_TOOL_RUN_WARNING_H

#include <string>

namespace vorlant {

// Prints the warning; safe from any thread (one write per line).
void Warn(const std::string& text);

}  // namespace vorlant

#endif
