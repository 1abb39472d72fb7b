// The command line, parsed and checked. Options take their value as the
// next argument or after '=' (--transfer=screen); "--" ends the options, so
// a file whose name starts with '-' can still be given.
#ifndef VORLANT_TOOL_CLI_ARGUMENTS_H
#define VORLANT_TOOL_CLI_ARGUMENTS_H

#include <cstdint>
#include <optional>
#include <string>

#include "host/PF_Basics.h"
#include "vorlant/io/Video.h"

namespace vorlant {

enum class Verb { kHelp, kVersion, kRender, kDemo, kInfo };

struct FrameRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

struct Arguments {
    Verb verb = Verb::kHelp;
    std::string input;      // render INPUT
    std::string comp_file;  // render --comp FILE
    std::string output;     // -o
    std::optional<A_long> instance;
    std::optional<A_long> transfer;
    std::optional<double> accumulation;  // percent
    std::optional<A_long> clear_to;
    std::optional<int> depth;
    std::optional<FrameRange> frames;
    std::optional<std::int64_t> start_number;  // the input's first frame number
    std::optional<Rate> fps;  // --fps 24, 29.97 or 30000/1001
    std::optional<unsigned> threads;
    bool no_preroll = false;
    bool overwrite = false;
    bool quiet = false;
    std::string module;  // empty: the default module
    VideoOptions video;  // --codec, --crf, --quality, --background
};

// Parses argv. Throws UsageError with a one-line reason.
Arguments ParseArguments(int argc, const char* const* argv);

// The help text (--help).
extern const char* const kUsageText;

}  // namespace vorlant

#endif
