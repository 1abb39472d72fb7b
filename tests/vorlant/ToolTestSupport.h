// Helpers for the vorlant program's tests: scratch folders, running the
// built program, writing generated frames and reading rendered ones.
#ifndef VORLANT_TESTS_VORLANT_TOOL_TEST_SUPPORT_H
#define VORLANT_TESTS_VORLANT_TOOL_TEST_SUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "refhost/world/World.h"
#include "vorlant/comp/ControlNames.h"
#include "refhost/convert/PixelConvert.h"

namespace tooltest {

// A fresh folder under the system's temporary folder, removed (with all it
// holds) when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// What a run of the program gave.
struct RunResult {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
    // The lines of err ('\r' and '\n' both end a line; empty ones dropped).
    std::vector<std::string> ErrLines() const;
};

// The built vorlant program.
std::string ProgramPath();

// Runs the program with args in folder cwd (empty: the test's own), with
// extra "NAME=value" environment entries (replacing same-named ones).
RunResult RunTool(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::vector<std::string>& env = {});

// How a run is made harder, for the cases of failing writes.
struct RunLimits {
    // RLIMIT_FSIZE for the run in bytes (0: none): writes past it fail with
    // EFBIG (or kill with SIGXFSZ, unless the program ignores it). Works as
    // root too.
    unsigned long long file_size_limit = 0;
    // When the tests run as root: run the program as user and group 65534
    // (nobody), so that permission bits apply. program must then be a copy
    // that user can reach (ReachableProgram).
    bool unprivileged = false;
    std::string program;  // empty: ProgramPath()
};

// RunTool with limits set in the child before the program starts.
RunResult RunLimited(const std::vector<std::string>& args, const RunLimits& limits,
                     const std::vector<std::string>& env = {});

// A copy of the program, its module and its image library in folder/bin
// (name folder/bin/Vorlant.so in VORLANT_MODULE and
// folder/bin/vorlant-image-io.so in VORLANT_IMAGE_IO), which any user can
// run (folder and bin are made world-readable); returns the program's path.
std::string ReachableProgram(const std::string& folder);

// Writes an executable /bin/sh script folder/bin/name and returns the
// "PATH=..." entry that puts folder/bin before the current PATH, so that the
// program finds the script first (a fake ffmpeg, for instance).
std::string FakeProgram(const std::string& folder, const std::string& name,
                        const std::string& script);

// Starts the program without waiting; its output goes to the given files.
pid_t StartTool(const std::vector<std::string>& args, const std::string& err_file,
                const std::vector<std::string>& env = {});

// Waits for a started program: its exit code, or 128 + signal.
int WaitTool(pid_t pid);

// Random 4-channel samples with partial alpha (every alpha value appears
// across a large enough image).
refhost::SampleImage RandomImage(int width, int height, int bits, std::uint32_t seed);

// Writes frames 0..count-1 of random images as folder/frame_%04d.<ext>,
// returning them.
std::vector<refhost::SampleImage> WriteRandomSequence(const std::string& folder, int count,
                                                      int width, int height, int bits,
                                                      std::uint32_t seed,
                                                      const std::string& ext = "png");

// The path of frame k in a folder written as above.
std::string FramePath(const std::string& folder, std::int64_t k, const std::string& ext = "png");

// Writes image to path (through the program's image writer).
void WriteImageFile(const std::string& path, const refhost::SampleImage& image);

// A file read as a world of the given depth (through the program's reader).
refhost::OwnedWorld ReadWorld(const std::string& path, bool deep);

// Samples as a world of the given depth.
refhost::OwnedWorld ToWorld(const refhost::SampleImage& image, bool deep);

// The contents of every regular file under folder, by relative path.
std::map<std::string, std::string> Snapshot(const std::string& folder);

// The names of the regular files in folder (not recursive), sorted; empty
// when the folder does not exist.
std::vector<std::string> FilesIn(const std::string& folder);

// The trail Paste in Screen at 70 % gives over inputs, rendered in process
// through the module from time 0: what RenderScreen must write. Throws
// std::runtime_error when the module refuses a frame.
std::vector<refhost::OwnedWorld> ScreenTrail(const std::vector<refhost::OwnedWorld>& inputs);

// Runs `vorlant render IN -o OUT` in Paste, Screen, 70 %, then extra.
RunResult RenderScreen(const std::string& in, const std::string& out,
                       const std::vector<std::string>& extra = {});

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The menus of the module under test ($VORLANT_MODULE), read once.
const vorlant::EffectMenus& TestMenus();
// TestMenus as the parsers ask for them.
vorlant::MenuSource TestMenuSource();
// The value of an entry's menu text in menu ("Screen" is 4 in Transfer);
// 0 for none.
A_long MenuValue(const refhost::PopupMenu& menu, const std::optional<std::string>& text);

}  // namespace tooltest

#endif
