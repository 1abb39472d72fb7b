/*
 * Renders the same generated frames through a frei0r host and through the vorlant tool, so that
 * tests can compare raw RGBA bytes. Inputs writes one set of frames in three forms, since the
 * hosts and the tool read different ones. HostRender turns a chain of settings into the host's own
 * command line, and ToolRenderOf makes the reference by way of PNG files. Failed runs are recorded
 * as non-fatal gtest failures, so the helpers carry on and return whatever bytes the output file
 * holds.
 */
#include "tests/frei0r/HostRuns.h"

#include <cctype>
#include <filesystem>
#include <sstream>

#include "tests/frei0r/PluginLibrary.h"

namespace frei0rtest {

const char* ProgramOf(Host host) {
    switch (host) {
        case Host::kFfmpeg: return "ffmpeg";
        case Host::kMelt: return "melt";
        case Host::kGstreamer: return "gst-launch-1.0";
    }
    return "";
}

std::string HostName(Host host) {
    switch (host) {
        case Host::kFfmpeg: return "Ffmpeg";
        case Host::kMelt: return "Melt";
        case Host::kGstreamer: return "Gstreamer";
    }
    return "";
}

std::string PluginFolder() {
    // FREI0R_PATH takes folders, while PluginPath names the library file itself.
    return std::filesystem::path(frei0rtest::PluginPath()).parent_path().string();
}

// The hosts take accumulation as a fraction and the tool takes a percentage: "0.75" becomes "75".
// The stream's default six significant digits hide rounding noise in the product.
std::string Settings::Percent() const {
    std::ostringstream out;
    out << std::stod(accumulation) * 100.0;
    return out.str();
}

std::string Settings::Name() const {
    std::string name = instance + "_" + transfer + "_" + Percent() + "_" + clear_to;
    // gtest accepts only letters, digits and underscores in a parameterized test's name, so
    // "composite-over" becomes "composite_over". ToolRender also uses the result as a folder name.
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// gtest finds these overloads by argument-dependent lookup, so they must stay in the namespace of
// Host and Settings.
void PrintTo(Host host, std::ostream* out) { *out << HostName(host); }
void PrintTo(const Settings& s, std::ostream* out) {
    *out << s.instance << "|" << s.transfer << "|" << s.accumulation << "|" << s.clear_to;
}

void ExpectOk(const frei0rtest::Run& run, const std::string& what) {
    EXPECT_EQ(run.status, 0) << what << " failed:\n" << run.err;
}

std::string FirstDifference(const std::vector<std::uint8_t>& got,
                            const std::vector<std::uint8_t>& expected) {
    // Sizes are compared first, so the loop below can index both vectors. The frame count is
    // rounded down, which is why the byte count is given too: a cut-off last frame shows only
    // there.
    if (got.size() != expected.size()) {
        return std::to_string(got.size() / kFrameBytes) + " frames (" +
               std::to_string(got.size()) + " bytes) instead of " +
               std::to_string(expected.size() / kFrameBytes);
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            // A frame is 64 * 48 * 4 = 12288 bytes. Byte 12550 is in frame 1 at offset 262, which
            // is pixel 65, so (1, 1), and 12550 % 4 = 2 names channel B.
            const std::size_t frame = i / kFrameBytes;
            const std::size_t pixel = (i % kFrameBytes) / 4;
            return "frame " + std::to_string(frame) + ", pixel (" +
                   std::to_string(pixel % kWidth) + ", " + std::to_string(pixel / kWidth) +
                   "), channel " + "RGBA"[i % 4] + ": " + std::to_string(got[i]) +
                   " instead of " + std::to_string(expected[i]);
        }
    }
    return {};
}

Inputs::Inputs() {
    frames_ = frei0rtest::RandomFrames(kWidth, kHeight, kFrames, 77);
    // Both ffmpeg runs below read this file, so it has to be written first. PNG coding is
    // lossless, which keeps all three forms equal to frames_.
    frei0rtest::WriteBytes(dir_ / "in.rgba", frames_);
    std::filesystem::create_directory(dir_ / "in");
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                         "rgba", "-s", Size(), "-framerate", "25", "-i", dir_ / "in.rgba",
                         "-start_number", "0", dir_ / "in/frame_%04d.png"}),
             "ffmpeg writing the PNG sequence");
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                         "rgba", "-s", Size(), "-framerate", "25", "-i", dir_ / "in.rgba",
                         "-c:v", "png", dir_ / "in.mov"}),
             "ffmpeg writing in.mov");
}
std::string Inputs::Size() { return std::to_string(kWidth) + "x" + std::to_string(kHeight); }

std::vector<std::uint8_t> Inputs::ToolRender(const Settings& s) const {
    // The settings' name keeps the outputs of different settings apart within one scratch folder.
    return ToolRenderOf(dir_ / "in/frame_%04d.png", dir_ / ("ref-" + s.Name()), s);
}

// The out path must be new for each call: ffmpeg gets no -y here, so it refuses to overwrite an
// existing out.rgba.
std::vector<std::uint8_t> ToolRenderOf(const std::string& pattern, const std::string& out,
                                       const Settings& s) {
    std::filesystem::create_directory(out);
    ExpectOk(RunProgram({VORLANT_PROGRAM, "render", pattern, "-o", out + "/frame_%04d.png",
                         "--instance", s.instance, "--transfer", s.transfer, "--accumulation",
                         s.Percent(), "--clear-to", s.clear_to, "--fps", "25", "--quiet"},
                        {"VORLANT_MODULE=" VORLANT_MODULE_FILE}),
             "vorlant render");
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-framerate", "25", "-i",
                         out + "/frame_%04d.png", "-f", "rawvideo", "-pix_fmt", "rgba",
                         out + ".rgba"}),
             "ffmpeg reading the tool's frames");
    return ReadBytes(out + ".rgba");
}

// Puts four things side by side: out-in.rgba and the folder out-in for the input, then the folder
// out and out.rgba from ToolRenderOf.
std::vector<std::uint8_t> ToolRenderOfFrames(const std::vector<std::uint8_t>& frames,
                                             const std::string& out, const Settings& s) {
    std::filesystem::create_directory(out + "-in");
    WriteBytes(out + "-in.rgba", frames);
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                         "rgba", "-s", Inputs::Size(), "-framerate", "25", "-i",
                         out + "-in.rgba", "-start_number", "0", out + "-in/frame_%04d.png"}),
             "ffmpeg writing the frames for the tool");
    return ToolRenderOf(out + "-in/frame_%04d.png", out, s);
}

std::vector<std::string> HostEnv(const Inputs& in, const std::string& frei0r_path) {
    // GStreamer keeps its plugin registry in a file of its own per test, so
    // that tests running at once never share one.
    return {"FREI0R_PATH=" + frei0r_path, "GST_REGISTRY=" + (in / "gst-registry.bin")};
}

std::vector<std::uint8_t> HostRender(Host host, const Inputs& in,
                                     const std::vector<Settings>& chain,
                                     const std::string& between,
                                     const std::string& frei0r_path) {
    // Each call on the same Inputs writes this one file, hence ffmpeg's -y below; the bytes are
    // read back before another run can replace them.
    const std::string out = in / "host-out.rgba";
    std::vector<std::string> argv;
    switch (host) {
        case Host::kFfmpeg: {
            std::string graph;
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const Settings& s = chain[i];
                // Filters in an ffmpeg graph are separated by commas. A copy and a paste instance
                // with "negate" between them give
                // "frei0r=vorlant:copy|blend|0.75|transparent,negate,frei0r=vorlant:paste|blend|1|transparent".
                if (i > 0) graph += "," + (between.empty() ? "" : between + ",");
                // ffmpeg passes frei0r parameters by position, so this order must match the
                // plugin's own parameter order; melt and GStreamer set them by name.
                graph += "frei0r=vorlant:" + s.instance + "|" + s.transfer + "|" + s.accumulation +
                         "|" + s.clear_to;
            }
            argv = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-framerate", "25", "-i",
                    in / "in/frame_%04d.png", "-vf", graph, "-f", "rawvideo", "-pix_fmt", "rgba",
                    out};
            break;
        }
        case Host::kMelt: {
            argv = {"melt", "-quiet", "avformat:" + (in / "in.mov")};
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const Settings& s = chain[i];
                if (i > 0 && !between.empty()) argv.insert(argv.end(), {"-filter", between});
                // In melt the name=value words after a -filter apply to that filter, so they must
                // follow it directly.
                argv.insert(argv.end(),
                            {"-filter", "frei0r.vorlant", "Instance=" + s.instance,
                             "Transfer=" + s.transfer, "Accumulation=" + s.accumulation,
                             "Clear To=" + s.clear_to});
            }
            // One render thread, no frames dropped.
            argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo",
                                     "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-1"});
            break;
        }
        case Host::kGstreamer: {
            // The raw file has no header, so rawvideoparse has to be told the format, size and
            // rate.
            argv = {"gst-launch-1.0", "-q", "filesrc", "location=" + (in / "in.rgba"), "!",
                    "rawvideoparse", "format=rgba", "width=" + std::to_string(kWidth),
                    "height=" + std::to_string(kHeight), "framerate=25/1"};
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const Settings& s = chain[i];
                // Each element needs its own "!" before it, and the plugin's properties must come
                // before the next one.
                if (i > 0 && !between.empty()) argv.insert(argv.end(), {"!", between});
                argv.insert(argv.end(),
                            {"!", "frei0r-filter-vorlant", "instance=" + s.instance,
                             "transfer=" + s.transfer, "accumulation=" + s.accumulation,
                             "clear-to=" + s.clear_to});
            }
            argv.insert(argv.end(), {"!", "filesink", "location=" + out});
            break;
        }
    }
    const frei0rtest::Run run = RunProgram(argv, HostEnv(in, frei0r_path));
    EXPECT_EQ(run.status, 0) << ProgramOf(host) << " failed:\n" << run.err;
    // The plugin had nothing to complain about.
    EXPECT_EQ(run.err.find("vorlant:"), std::string::npos) << run.err;
    // After a failed run this may be empty or short, which FirstDifference then reports as a size
    // mismatch.
    return ReadBytes(out);
}

}  // namespace frei0rtest
