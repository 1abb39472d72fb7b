// The help text, `vorlant --help`: the usage lines and every option.
#ifndef VORLANT_TOOL_CLI_USAGE_H
#define VORLANT_TOOL_CLI_USAGE_H

namespace vorlant {

extern const char* const kUsageText;

}  // namespace vorlant

#endif
