#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>
#include <vector>

#include "vorlant/comp/ControlNames.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/StderrFilter.h"
#include "vorlant/comp/CompFile.h"
#include "vorlant/commands/Commands.h"
#include "vorlant/commands/ToolDefaults.h"
#include "vorlant/demo/ContactSheet.h"
#include "vorlant/demo/DemoClip.h"
#include "vorlant/demo/ModeSheet.h"
#include "vorlant/io/ChildProcess.h"
#include "vorlant/io/FramePattern.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"
#include "vorlant/run/Interrupt.h"
#include "vorlant/job/RenderJob.h"
#include "vorlant/run/Threads.h"
#include "vorlant/run/WorkQueue.h"

namespace vorlant {
namespace {

namespace fs = std::filesystem;

// Marks a folder as the demo's own, so a second run may replace what the
// first one wrote but never touches a folder it did not make.
constexpr const char* kMarker = ".vorlant-demo";

// How a mode is shown at its best.
enum class DemoLayer {
    // On the shapes layer, which has alpha, over the background: the modes
    // that composite the trail with the current frame.
    kShapes,
    // On the flattened clip (the original render), from Clear To Current
    // Frame: the Blend modes mix alpha too, so on a layer with alpha, or from
    // a transparent start, they fade the picture towards transparent black.
    kFlattened,
};

// The modes shown, with the Accumulation that suits each.
struct DemoMode {
    const char* transfer;  // the menu text; null: the clip as it is, no effect
    double accumulation;
    DemoLayer layer;
};
constexpr DemoMode kModes[] = {
    {nullptr, 0, DemoLayer::kShapes},
    {"Blend", 60, DemoLayer::kFlattened},
    {"Screen", 70, DemoLayer::kShapes},
    {"Add", 45, DemoLayer::kShapes},
    {"Difference", 80, DemoLayer::kShapes},
    {"Composite Over", 85, DemoLayer::kShapes},
    {"Blend - Classic", 60, DemoLayer::kFlattened},
};

std::string ModeKey(const DemoMode& mode) {
    return mode.transfer == nullptr ? "original" : EntryKey(mode.transfer);
}

void WriteFile(const std::string& path, const refhost::SampleImage& image) { WriteImage(path, image); }

void WriteText(const std::string& path, const std::string& text) {
    TempFile file(path);
    file.Write(text.data(), text.size());
    file.Commit(true);
}

void ClaimFolder(const std::string& dir) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir, ec))) {
        if (!fs::is_directory(dir, ec)) throw UsageError(dir + ": exists and is not a folder");
        const bool empty = fs::is_empty(dir, ec);
        if (!empty && !fs::exists(fs::path(dir) / kMarker, ec)) {
            throw UsageError(dir + ": exists and was not made by vorlant demo; choose another "
                                   "folder with -o");
        }
    }
    PrepareOutputFolder(dir);
    WriteText((fs::path(dir) / kMarker).string(),
              "Written by vorlant demo; the demo may replace this folder's contents.\n");
}

// The clip's files: the background still and the numbered shape frames.
void WriteClip(const std::string& dir, const DemoClipSize& size, unsigned threads) {
    PrepareOutputFolder(dir + "/source/shapes");
    WorkQueue pool(threads);
    std::vector<std::future<void>> jobs;
    jobs.push_back(pool.Submit<void>(
        [&] { WriteFile(dir + "/source/background.png", DemoBackground(size)); }));
    for (int k = 0; k < size.frames; ++k) {
        jobs.push_back(pool.Submit<void>([&, k] {
            char name[32];
            std::snprintf(name, sizeof(name), "/source/shapes/frame_%04d.png", k);
            WriteFile(dir + name, DemoShapes(size, k));
        }));
    }
    for (auto& job : jobs) job.wait();
    for (auto& job : jobs) job.get();
}

// A comp file for one mode: the background and the shapes with the effect,
// or the flattened clip with the effect.
std::string CompText(const DemoMode& mode, const DemoClipSize& size) {
    using Json = nlohmann::ordered_json;
    const bool flattened = mode.layer == DemoLayer::kFlattened;
    Json effected = flattened
                        ? Json{{"name", "clip"}, {"source", ModeKey(kModes[0]) + "/frame_%04d.png"}}
                        : Json{{"name", "shapes"}, {"source", "source/shapes/frame_%04d.png"}};
    if (mode.transfer != nullptr) {
        effected["effect"] = {{"instance", "paste"},
                              {"transfer", EntryKey(mode.transfer)},
                              {"accumulation", mode.accumulation},
                              {"clear_to", flattened ? "current" : "transparent"}};
    }
    Json layers = Json::array();
    if (!flattened) layers.push_back(Json{{"name", "background"}, {"source", "source/background.png"}});
    layers.push_back(effected);
    const Json comp = {
        {"width", size.width},
        {"height", size.height},
        {"depth", 8},
        {"fps", size.fps},
        {"frames", {{"first", 0}, {"last", size.frames - 1}}},
        {"output", ModeKey(mode) + "/frame_%04d.png"},
        {"layers", layers},
    };
    return comp.dump(2) + "\n";
}

void WriteSheet(const std::string& frames_pattern, const std::string& path, int count) {
    const FramePattern pattern = *FramePattern::Parse(frames_pattern);
    std::vector<refhost::SampleImage> picked;
    std::vector<std::string> labels;
    for (int k : SheetFrames(count, 12)) {
        picked.push_back(ReadImage(pattern.Path(k)));
        labels.push_back(std::to_string(k));
    }
    WriteFile(path, MakeContactSheet(picked, 4, 2, labels));
}

// The picture of every Transfer mode: frame kModeSheetFrame of each, with
// the tool's defaults otherwise, on the flattened clip (opaque footage) and
// on the shapes layer over the background (a layer with alpha). Blend is
// shown once more early in the clip with either Clear To: Transparent, the
// module's own default, fades the picture in from transparent black.
constexpr int kModeSheetFrame = 48;
constexpr int kEarlyFrame = 2;

struct SheetEntry {
    A_long transfer;  // the Transfer menu's value; 0: no effect
    std::string transfer_text;
    std::string clear_to;  // the Clear To menu's text
    int frame;
};

// Every mode of the module's Transfer menu, then Blend early with either
// Clear To.
std::vector<SheetEntry> SheetEntries(const EffectMenus& menus) {
    std::vector<SheetEntry> entries = {{0, "", kToolClearTo, kModeSheetFrame}};
    for (A_long t = 1; t <= menus.transfer.Count(); ++t) {
        if (!menus.transfer.IsSeparator(t)) {
            entries.push_back({t, menus.transfer.Text(t), kToolClearTo, kModeSheetFrame});
        }
    }
    const A_long blend = menus.transfer.Value("Blend").value_or(1);
    for (const char* clear_to : {"Transparent", "Current Frame"}) {
        entries.push_back({blend, menus.transfer.Text(blend), clear_to, kEarlyFrame});
    }
    return entries;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string SheetLabel(const SheetEntry& entry) {
    if (entry.transfer == 0) return "NO EFFECT";
    std::string label = std::to_string(entry.transfer) + " " + entry.transfer_text;
    if (entry.frame != kModeSheetFrame) label += " AT FRAME " + std::to_string(entry.frame);
    if (entry.frame != kModeSheetFrame || entry.clear_to != kToolClearTo) {
        label += ", " + Upper(entry.clear_to);
    }
    return label;
}

// The folder name of an entry's frames.
std::string SheetKey(const SheetEntry& entry) {
    if (entry.transfer == 0) return "original";
    std::string key = EntryKey(entry.transfer_text);
    // Appended piece by piece: "literal" + std::string&& trips a false
    // -Wrestrict in GCC 12 at -O3.
    if (entry.frame != kModeSheetFrame) key.append("-frame").append(std::to_string(entry.frame));
    if (entry.clear_to != kToolClearTo) key.append("-").append(EntryKey(entry.clear_to));
    return key;
}

// Renders frame k of comp and reads it back. The trail starts at the
// clip's frame 0 and frames 0 to k-1 are pre-rolled, so frame k shows the
// trail that k frames have built, as a full render's frame k does.
refhost::SampleImage SheetFrame(Composition comp, int k, const std::string& output,
                                RenderSettings settings) {
    comp.output = output;
    comp.first = 0;
    settings.first = k;
    settings.last = k;
    settings.preroll = true;
    RunRender(comp, settings);
    return ReadImage(FramePattern::Parse(output)->Path(k));
}

void WriteModeSheet(const std::string& dir, const DemoClipSize& size,
                    const RenderSettings& settings, const EffectMenus& menus) {
    const std::string flattened = dir + "/original/frame_%04d.png";
    const LayerSpec background{"background", dir + "/source/background.png", std::nullopt,
                               std::nullopt, std::nullopt};
    std::vector<SheetBlock> blocks;
    for (const SheetEntry& entry : SheetEntries(menus)) {
        ThrowIfInterrupted();
        SheetBlock block;
        block.label = SheetLabel(entry);
        std::optional<EffectSettings> effect;
        if (entry.transfer != 0) {
            effect = EffectSettings{kToolInstance, entry.transfer_text, entry.clear_to,
                                    {refhost::Keyframe{0, kToolAccumulation}}, ""};
        }
        const std::string key = SheetKey(entry);
        Composition opaque;
        opaque.rate = Rate{size.fps, 1};
        opaque.layers.push_back(LayerSpec{"footage", flattened, std::nullopt, effect, std::nullopt});
        block.opaque =
            SheetFrame(opaque, entry.frame, dir + "/modes/" + key + "/opaque_%04d.png", settings);
        Composition alpha;
        alpha.rate = Rate{size.fps, 1};
        alpha.depth = 8;
        alpha.layers.push_back(background);
        alpha.layers.push_back(
            LayerSpec{"shapes", dir + "/source/shapes/frame_%04d.png", std::nullopt, effect,
                      std::nullopt});
        block.alpha =
            SheetFrame(alpha, entry.frame, dir + "/modes/" + key + "/alpha_%04d.png", settings);
        blocks.push_back(std::move(block));
    }
    char title[200];
    std::snprintf(title, sizeof(title),
                  "VORLANT TRANSFER MODES AT FRAME %d: PASTE, ACCUMULATION %.0f %%, CLEAR TO "
                  "CURRENT FRAME UNLESS SAID OTHERWISE.\nLEFT: OPAQUE FOOTAGE. RIGHT: A LAYER WITH ALPHA "
                  "OVER A BACKGROUND.",
                  kModeSheetFrame, kToolAccumulation);
    WriteFile(dir + "/transfer-modes.png", MakeModeSheet(title, blocks, 4, 3));
}

}  // namespace

void RunDemoCommand(const Arguments& args, const Environment& env) {
    const std::string dir = args.output.empty() ? "vorlant-demo" : args.output;
    const DemoClipSize size;
    const ThreadPlan plan = PlanThreads(args.threads);
    ConfigureImageLibrary(plan.image_library);
    ClaimFolder(dir);
    WriteClip(dir, size, plan.io_workers);

    RenderSettings settings;
    settings.module_path = ModulePath(args);
    settings.overwrite = true;  // the folder is the demo's own
    settings.threads = args.threads;
    settings.progress = false;
    const EffectMenus menus = LoadEffectMenus(settings.module_path);
    const MenuSource menu_source = [&]() -> const EffectMenus& { return menus; };
    std::vector<std::string> made;
    for (const DemoMode& mode : kModes) {
        ThrowIfInterrupted();
        const std::string key = ModeKey(mode);
        if (!args.quiet && env.stderr_is_terminal) {
            std::fprintf(stderr, "\rvorlant demo: rendering %-16s", key.c_str());
            std::fflush(stderr);
        }
        const std::string comp_path = dir + "/" + key + ".json";
        WriteText(comp_path, CompText(mode, size));
        const Composition comp = ReadCompFile(comp_path, menu_source);
        RunRender(comp, settings);
        WriteSheet(comp.output, dir + "/" + key + "-sheet.png", size.frames);
        // The preview: the rendered frames, passed through into H.264.
        Composition preview;
        preview.rate = Rate{size.fps, 1};
        preview.output = dir + "/" + key + ".mp4";
        preview.layers.push_back(
            LayerSpec{"", comp.output, std::nullopt, std::nullopt, std::nullopt});
        RunRender(preview, settings);
        made.push_back(key);
    }
    if (!args.quiet && env.stderr_is_terminal) {
        std::fprintf(stderr, "\rvorlant demo: rendering %-16s", "transfer-modes");
        std::fflush(stderr);
    }
    WriteModeSheet(dir, size, settings, menus);
    if (!args.quiet && env.stderr_is_terminal) {
        // stderr passes through the filter process, stdout does not: the
        // cleared line must reach the terminal before the summary does.
        std::fprintf(stderr, "\r%40s\r", "");
        SyncStderrFilter();
    }

    if (args.quiet) return;
    std::printf("vorlant demo: %d frames of %dx%d at %d fps, in %zu versions, in %s/\n",
                size.frames, size.width, size.height, size.fps, made.size(), EscapeControls(dir).c_str());
    std::printf("  source/             the clip: background.png and shapes/frame_%%04d.png\n");
    for (const std::string& key : made) {
        std::printf("  %-19s %s/frame_%%04d.png, %s-sheet.png, %s.mp4\n", (key + ".json").c_str(),
                    key.c_str(), key.c_str(), key.c_str());
    }
    std::printf("  %-19s every Transfer mode at frame %d, opaque and with alpha (frames in "
                "modes/)\n",
                "transfer-modes.png", kModeSheetFrame);
    std::printf("Open transfer-modes.png to compare every mode at a glance, and the *-sheet.png "
                "files to follow a mode through the clip.\n");
}

}  // namespace vorlant
