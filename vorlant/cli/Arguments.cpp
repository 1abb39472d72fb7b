#include "vorlant/cli/Arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "refhost/session/NearestName.h"
#include "vorlant/comp/ControlNames.h"
#include "vorlant/run/Warning.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/Threads.h"

namespace vorlant {
namespace {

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

[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& why) {
    throw UsageError(option + " " + (value.empty() ? "''" : "'" + value + "'") + ": " + why);
}

double ParsePercent(const std::string& option, const std::string& given) {
    std::string text = given;
    if (!text.empty() && text.back() == '%') text.pop_back();
    char* end = nullptr;
    errno = 0;
    const double v = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 100.0)) {
        Bad(option, given, "expected a percent from 0 to 100");
    }
    return v;
}

// text as a whole number (digits only) up to max. Returns false when it is
// not one; sets too_large when it is one, but above max.
bool WholeNumber(const std::string& text, std::int64_t max, std::int64_t& value, bool& too_large) {
    too_large = false;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        if (value > max) {
            too_large = true;
            return false;
        }
    }
    return true;
}

std::int64_t ParseCount(const std::string& option, const std::string& text, std::int64_t max) {
    std::int64_t v = 0;
    bool too_large = false;
    if (!WholeNumber(text, max, v, too_large)) {
        Bad(option, text, too_large ? "too large (at most " + std::to_string(max) + ")"
                                    : "expected a whole number");
    }
    return v;
}

// FRAME or FIRST-LAST; every mistake is named against the whole value.
FrameRange ParseFrames(const std::string& option, const std::string& text) {
    constexpr std::int64_t kMaxFrame = std::int64_t{1} << 31;
    const std::string form = "expected FIRST-LAST or one FRAME, whole numbers from 0";
    if (text.empty()) Bad(option, text, form);
    const auto frame = [&](const std::string& part, const char* which) {
        std::int64_t v = 0;
        bool too_large = false;
        if (part.empty()) Bad(option, text, std::string(which) + " is missing (" + form + ")");
        if (!WholeNumber(part, kMaxFrame, v, too_large)) {
            Bad(option, text, too_large ? part + " is too large (at most " + std::to_string(kMaxFrame) + ")"
                                        : "'" + part + "' is not a frame number (" + form + ")");
        }
        return v;
    };
    const std::size_t dash = text.find('-');
    FrameRange range;
    if (dash == std::string::npos) {
        range.first = range.last = frame(text, "the frame");
    } else {
        range.first = frame(text.substr(0, dash), "the first frame");
        range.last = frame(text.substr(dash + 1), "the last frame");
    }
    if (range.last < range.first) Bad(option, text, "the last frame is before the first");
    return range;
}

const OptionSpec kOptions[] = {
    {"-o", true, kRenders | kDemo,
     [](Arguments& a, const std::string& o, const std::string& v) {
         if (v.empty()) Bad(o, v, "expected an output");
         a.output = v;
     }},
    {"--output", true, kRenders | kDemo,
     [](Arguments& a, const std::string& o, const std::string& v) {
         if (v.empty()) Bad(o, v, "expected an output");
         a.output = v;
     }},
    {"--comp", true, kComp,
     [](Arguments& a, const std::string& o, const std::string& v) {
         if (v.empty()) Bad(o, v, "expected a comp file");
         a.comp_file = v;
     }},
    {"--instance", true, kSingle,
     [](Arguments& a, const std::string&, const std::string& v) {
         a.instance = v;
     }},
    {"--transfer", true, kSingle,
     [](Arguments& a, const std::string&, const std::string& v) {
         a.transfer = v;
     }},
    {"--accumulation", true, kSingle,
     [](Arguments& a, const std::string& o, const std::string& v) {
         a.accumulation = ParsePercent(o, v);
         // 0-1 is the frei0r plugin's scale, and other tools': 0.8 meant as
         // 80 % would be a trail that is nearly gone.
         if (*a.accumulation > 0 && *a.accumulation <= 1 && v.back() != '%') {
             std::ostringstream text;
             text << o << " " << v << " is " << *a.accumulation << " %: did you mean "
                  << *a.accumulation * 100 << "? (write " << v << "% to keep it)";
             Warn(text.str());
         }
     }},
    {"--clear-to", true, kSingle,
     [](Arguments& a, const std::string&, const std::string& v) {
         a.clear_to = v;
     }},
    {"--depth", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) {
         if (v != "8" && v != "16") Bad(o, v, "expected 8 or 16");
         a.depth = v == "8" ? 8 : 16;
     }},
    {"--frames", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) { a.frames = ParseFrames(o, v); }},
    {"--start-number", true, kSingle,
     [](Arguments& a, const std::string& o, const std::string& v) {
         a.start_number = ParseCount(o, v, std::int64_t{1} << 31);
     }},
    {"--fps", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) {
         a.fps = ParseRate(v);
         if (!a.fps) {
             Bad(o, v, "expected frames per second from 0.001 to 1000, as 24, 29.97 or 30000/1001");
         }
     }},
    {"--codec", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) {
         a.video.codec = ParseCodec(v);
         if (!a.video.codec) Bad(o, v, "expected h264, h265, prores-hq, prores-4444, ffv1 or vp9");
     }},
    {"--crf", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) {
         a.video.crf = static_cast<int>(ParseCount(o, v, 63));
     }},
    {"--quality", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) {
         const std::int64_t q = ParseCount(o, v, 31);
         if (q == 0) Bad(o, v, "expected 1 (best) to 31");
         a.video.quality = static_cast<int>(q);
     }},
    {"--background", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) {
         const auto colour = ParseColour(v);
         if (!colour) Bad(o, v, "expected a colour: #rrggbb, R,G,B (0-255), black, white or grey");
         a.video.background = *colour;
     }},
    {"--no-audio", false, kRenders,
     [](Arguments& a, const std::string&, const std::string&) { a.video.keep_audio = false; }},
    {"--no-preroll", false, kRenders,
     [](Arguments& a, const std::string&, const std::string&) { a.no_preroll = true; }},
    {"--threads", true, kRenders | kDemo,
     [](Arguments& a, const std::string& o, const std::string& v) {
         const std::int64_t n = ParseCount(o, v, kMaxThreads);
         if (n == 0) Bad(o, v, "expected at least 1");
         a.threads = static_cast<unsigned>(n);
     }},
    {"--overwrite", false, kRenders,
     [](Arguments& a, const std::string&, const std::string&) { a.overwrite = true; }},
    {"--quiet", false, kRenders | kDemo,
     [](Arguments& a, const std::string&, const std::string&) { a.quiet = true; }},
    {"-q", false, kRenders | kDemo,
     [](Arguments& a, const std::string&, const std::string&) { a.quiet = true; }},
    {"--module", true, kRenders | kDemo | kInfo,
     [](Arguments& a, const std::string& o, const std::string& v) {
         if (v.empty()) Bad(o, v, "expected a module file");
         a.module = v;
     }},
};

const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

const char* ScopeName(unsigned scope) {
    switch (scope) {
        case kSingle: return "render INPUT";
        case kComp: return "render --comp";
        case kDemo: return "demo";
        default: return "info";
    }
}

}  // namespace

Arguments ParseArguments(int argc, const char* const* argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Arguments a;
    if (args.empty()) throw UsageError("no command given (try vorlant --help)");
    const std::string verb = args.front();
    if (verb == "--help" || verb == "-h" || verb == "help") {
        a.verb = Verb::kHelp;
        return a;
    }
    if (verb == "--version") {
        a.verb = Verb::kVersion;
        return a;
    }
    if (verb == "render") {
        a.verb = Verb::kRender;
    } else if (verb == "demo") {
        a.verb = Verb::kDemo;
    } else if (verb == "info") {
        a.verb = Verb::kInfo;
    } else {
        const std::vector<std::string_view> verbs = {"render", "demo", "info"};
        const std::optional<std::size_t> near = refhost::NearestName(verb, verbs);
        throw UsageError("unknown command '" + verb + "'" +
                         (near ? "; did you mean '" + std::string(verbs[*near]) + "'?" : "") +
                         " (try vorlant --help)");
    }

    // Options first, so the scope check below knows whether --comp is used.
    std::vector<std::string> positional;
    struct Given {
        const OptionSpec* spec;
        std::string option, value;
    };
    std::vector<Given> given;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            a.verb = Verb::kHelp;
            return a;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const OptionSpec* spec = FindOption(name);
        if (spec == nullptr) {
            std::vector<std::string_view> names;
            for (const OptionSpec& option : kOptions) names.push_back(option.name);
            const std::optional<std::size_t> near = refhost::NearestName(name, names);
            throw UsageError("unknown option '" + name + "'" +
                             (near ? "; did you mean '" + std::string(names[*near]) + "'?" : "") +
                             " (try vorlant --help)");
        }
        std::string value;
        if (spec->takes_value) {
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                throw UsageError(name + ": a value is needed");
            }
        } else if (eq != std::string::npos) {
            throw UsageError(name + " takes no value");
        }
        given.push_back({spec, name, value});
    }
    bool comp = false;
    for (const Given& g : given) comp = comp || std::string(g.spec->name) == "--comp";

    unsigned scope = kInfo;
    if (a.verb == Verb::kRender) scope = comp ? kComp : kSingle;
    if (a.verb == Verb::kDemo) scope = kDemo;
    for (const Given& g : given) {
        if ((g.spec->scope & scope) == 0) {
            throw UsageError(g.option + " does not apply to vorlant " + ScopeName(scope) +
                             (scope == kComp ? " (set it per layer in the comp file)" : ""));
        }
        g.spec->apply(a, g.option, g.value);
    }

    if (a.verb == Verb::kRender) {
        if (comp) {
            if (!positional.empty()) {
                throw UsageError("unexpected '" + positional.front() +
                                 "': with --comp the inputs come from the comp file");
            }
        } else {
            if (positional.empty()) throw UsageError("render: no INPUT given (try vorlant --help)");
            if (positional.size() > 1) throw UsageError("render: more than one INPUT ('" +
                                                        positional[1] + "')");
            a.input = positional.front();
            if (a.output.empty()) throw UsageError("render: no output given (-o OUTPUT)");
        }
    } else if (!positional.empty()) {
        throw UsageError("unexpected argument '" + positional.front() + "'");
    }
    return a;
}

const char* const kUsageText = R"(vorlant: run footage through the Vorlant echo and trails effect

usage:
  vorlant render INPUT -o OUTPUT [--instance copy|paste] [--transfer MODE]
                 [--accumulation PERCENT] [--clear-to transparent|current]
                 [--depth 8|16] [--frames FIRST-LAST] [--start-number N]
                 [--no-preroll] [--fps N] [VIDEO OPTIONS] [--no-audio] [--threads N]
                 [--overwrite] [--quiet] [--module PATH]
  vorlant render --comp FILE.json [-o OUTPUT] [--depth 8|16] [--frames FIRST-LAST]
                 [--no-preroll] [--fps N] [VIDEO OPTIONS] [--no-audio] [--threads N]
                 [--overwrite] [--quiet] [--module PATH]
  vorlant demo [-o DIR] [--threads N] [--quiet] [--module PATH]
  vorlant info [--module PATH]
  vorlant --help | --version

INPUT and OUTPUT are numbered image sequences written as a pattern
(in/frame_%04d.png) or video files (read: .mp4 .mov .mkv .webm .avi .m4v
.mxf; written: .mp4 .mov .mkv .webm). INPUT may also be one still image or an
animated GIF, OUTPUT one image when one frame is rendered (out/still.png).
Images are read as PNG, TIFF (8 or 16 bits, half or float), OpenEXR, JPEG or
GIF and written as PNG, TIFF or OpenEXR (half float). Half and float values
are clamped to 0-1. A sequence's frames keep their files' numbers
(shot.1001.png is frame 1001, and is written as frame 1001); a video's count
from 0.

  --instance       copy or paste (default paste)
  --transfer       a Transfer mode by name (blend, screen, composite-over,
                   blend-classic, ...) or number 1-18 except 15 (default blend)
  --accumulation   0 to 100 percent (default 50; the module's own default, and
                   a comp file's, is 75); 1 or less, as on a 0-1 scale, is
                   warned about unless written with '%' (0.5%)
  --clear-to       what the trail starts from at frame 0, in the Blend modes:
                   transparent or current (default current, so that the first
                   frame is the input itself, not faded towards transparent;
                   a comp file's default is transparent, the module's)
  --depth          8 or 16 bits per channel (default: the input's)
  --frames         render only FIRST-LAST (or one frame), in the input's frame
                   numbers; the frames before FIRST, from the input's first
                   on, are rendered first without being written, so the
                   result is the same as in a full render, unless --no-preroll
  --start-number   the number of the input's first frame (default: a
                   sequence's first file number, else 0); the trail starts
                   at the first frame whatever its number
  --no-preroll     start the trail cold at the first frame of --frames
  --fps            frame rate for video output and the effect's time: 24, 29.97
                   or an exact fraction such as 30000/1001 (23.976, 29.97 and
                   59.94 are 24000/1001, 30000/1001 and 60000/1001; default:
                   the input video's or animated GIF's, else 24); video
                   frames are taken one for one
  --threads        I/O worker threads (default: one per core); the result is
                   the same for any number
  --overwrite      replace existing output files (frames of an earlier render
                   outside --frames stay; a warning says so)
  --quiet, -q      print no progress and no summary line; errors and warnings
                   are still printed
  --module         the effect module file (default: $VORLANT_MODULE, else the
                   module installed with vorlant, found from the program's own
                   folder, else the one built beside it)

video options (the output's codec; defaults by extension: .mp4 h264, .mov
prores-4444, .mkv ffv1, .webm vp9):
  --codec          h264, h265, prores-hq (no alpha), prores-4444, ffv1 or vp9
                   (.mp4: h264 h265 vp9; .mov: prores-4444 prores-hq h264
                   h265; .mkv: any; .webm: vp9)
  --crf            h264 and h265 0-51 (default 18 and 20), vp9 0-63 (default
                   30); lower is better
  --quality        ProRes quantiser 1 (best) to 31 (default: the profile's own)
  --background     the colour under transparent parts for codecs without
                   alpha (h264, h265, prores-hq): #rrggbb, R,G,B, black,
                   white or grey (default black)
  --no-audio       write no sound. By default a video output keeps the audio
                   streams of the input video (of a comp file's first video
                   layer, or the one marked "audio": true), cut to the frames
                   written: copied when the container takes their codec,
                   otherwise encoded as AAC (.mp4, .mov) or Opus (.webm,
                   .mkv); a warning says when sound is not written or is
                   encoded again

Exit status: 0 done, 1 the module or an output failed, 2 wrong arguments or
bad input, 129/130/143 interrupted (SIGHUP/SIGINT/SIGTERM) after the last
complete frame.
)";

namespace {

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

EffectOptions ResolveEffectOptions(const Arguments& args, const MenuSource& menus) {
    EffectOptions out;
    if (args.instance) {
        out.instance = ParseInstance(menus(), *args.instance);
        if (!out.instance) {
            throw UsageError("--instance: " + UnknownEntry(menus().instance, "Instance",
                                                           *args.instance, "copy or paste"));
        }
    }
    if (args.transfer) {
        out.transfer = ParseTransfer(menus(), *args.transfer);
        if (!out.transfer && IsNumber(*args.transfer)) {
            Bad("--transfer", *args.transfer, "not a Transfer mode; expected " + TransferHelp(menus()));
        }
        if (!out.transfer) {
            throw UsageError("--transfer: " + UnknownEntry(menus().transfer, "Transfer mode",
                                                           *args.transfer, TransferHelp(menus())));
        }
    }
    if (args.clear_to) {
        out.clear_to = ParseClearTo(menus(), *args.clear_to);
        if (!out.clear_to) {
            throw UsageError("--clear-to: " + UnknownEntry(menus().clear_to, "Clear To",
                                                           *args.clear_to, "transparent or current"));
        }
    }
    return out;
}

}  // namespace vorlant
