/*
 * Holds the option table and the lookups over it. FindOption turns a name into its entry, whose
 * apply function checks the value and stores it in the caller's Arguments; a refused value leaves
 * through Bad, which throws. Nothing here tests takes_value or scope, so the caller must do that
 * before apply. The setters capture nothing, which lets them convert to plain function pointers,
 * and they assign, so applying an option twice keeps the later value.
 */
#include "vorlant/cli/Options.h"

#include <sstream>

#include "vorlant/cli/OptionValues.h"
#include "vorlant/run/Threads.h"
#include "vorlant/run/Warning.h"

namespace vorlant {
namespace {

const OptionSpec kOptions[] = {
    {"-o", true, kRenders | kDemo,
     [](Arguments& a, const std::string& o, const std::string& v) {
         // An empty output has to be refused here: RunDemoCommand reads an empty args.output as
         // "not given" and would quietly use its default folder.
         if (v.empty()) Bad(o, v, "expected an output");
         a.output = v;
     }},
    {"--output", true, kRenders | kDemo,
     [](Arguments& a, const std::string& o, const std::string& v) {
         // The long spelling is an entry of its own with its own setter, so a change to -o must be
         // made here too.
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
         // Kept as given, with no check of the name here; --transfer and --clear-to do the same.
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
             // Only a warning: the value stays as parsed. A plain 0.8 is kept as 0.8 % and the
             // text suggests 80, while 0.8% and 0 pass silently.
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
         // Compared as text, so "08" is refused too, and the line below has only two cases left to
         // tell apart.
         if (v != "8" && v != "16") Bad(o, v, "expected 8 or 16");
         a.depth = v == "8" ? 8 : 16;
     }},
    {"--frames", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) { a.frames = ParseFrames(o, v); }},
    {"--start-number", true, kSingle,
     [](Arguments& a, const std::string& o, const std::string& v) {
         // The 64-bit 1 matters: 2^31 does not fit a 32-bit int.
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
         // 63 is the vp9 limit. The help gives h264 and h265 only 0-51, which cannot be judged
         // here because --codec may not have been applied yet.
         a.video.crf = static_cast<int>(ParseCount(o, v, 63));
     }},
    {"--quality", true, kRenders,
     [](Arguments& a, const std::string& o, const std::string& v) {
         const std::int64_t q = ParseCount(o, v, 31);
         // ParseCount accepts 0, so the lower bound needs its own test; --threads does the same.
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

}  // namespace

// The span views the static table, so it stays valid for the whole run; aliases such as -q and
// --quiet appear as separate entries.
std::span<const OptionSpec> Options() { return kOptions; }

// Compares whole names, so neither "--out" nor "--output=x" finds --output. The pointer leads into
// the static table and must not be freed.
const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

// Expects a single scope bit: a combined mask such as kRenders (1 | 2 = 3) matches no case and
// comes out as "info".
const char* ScopeName(unsigned scope) {
    switch (scope) {
        case kSingle: return "render INPUT";
        case kComp: return "render --comp";
        case kDemo: return "demo";
        default: return "info";
    }
}

}  // namespace vorlant
