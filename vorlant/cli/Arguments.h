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
#include "vorlant/comp/ControlNames.h"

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
    // The effect options as given; ResolveEffectOptions checks them against
    // the module's menus.
    std::optional<std::string> instance;
    std::optional<std::string> transfer;
    std::optional<double> accumulation;  // percent
    std::optional<std::string> clear_to;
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

// Parses argv against the option table (Options.h). Throws UsageError with
// a one-line reason.
Arguments ParseArguments(int argc, const char* const* argv);

// --instance, --transfer and --clear-to as the menu texts they name (see
// comp/ControlNames.h); each is empty when not given. The menus are asked
// for only when one of them is. Throws UsageError, with the same line as
// any other bad option value, or what menus throws. (EffectOptions.cpp)
struct EffectOptions {
    std::optional<std::string> instance;
    std::optional<std::string> transfer;
    std::optional<std::string> clear_to;
};
EffectOptions ResolveEffectOptions(const Arguments& args, const MenuSource& menus);

}  // namespace vorlant

#endif
