/*
 * Runs the command-line program as a child process and collects its status, stdout and stderr, and
 * builds the folders, images and scripts that tests feed to it. RunTool covers ordinary runs,
 * while RunLimited forks by itself so that it can restrict the child before the program starts.
 * Images pass between files and tests as SampleImage and are turned into worlds for comparing
 * pixels. ScreenTrail renders in this process with the transfer and accumulation that RenderScreen
 * requests from the program, so the two results can be compared.
 */
#include "tests/vorlant/ToolTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "controls/ParamIndex.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/session/Session.h"
#include "tests/support/ChildProcess.h"
#include "vorlant/io/ImageFile.h"

extern char** environ;

namespace tooltest {
namespace {

namespace fs = std::filesystem;

using testproc::MergedEnvironment;

// Builds the null-terminated array that execve expects. The pointers lead into the given strings,
// so the vector must outlive the result and stay unchanged while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}


}  // namespace

ScratchDir::ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "vorlant-test-XXXXXX").string();
    // mkdtemp creates the folder and writes the chosen name over the X's in place, so it needs a
    // writable buffer.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // Errors go into ec throughout, because an exception leaving a destructor would end the test
    // program.
    std::error_code ec;
    // Folders a test made read-only must become writable to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The permission is added before the iterator advances, which is when it opens this folder
        // to go down into it.
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all,
                                                  fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

// Progress lines end in a carriage return, so that ends a line too. Empty lines are dropped:
// "a\n\rb\r" gives a and b. Text after the last line end still counts as a line.
std::vector<std::string> RunResult::ErrLines() const {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : err) {
        if (c == '\n' || c == '\r') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string ProgramPath() { return VORLANT_PROGRAM; }

RunResult RunTool(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& env) {
    std::vector<std::string> argv = {ProgramPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testproc::Output output = testproc::RunCaptured(argv, env, cwd);
    RunResult result;
    result.status = output.status;
    result.out = output.out;
    result.err = output.err;
    return result;
}

RunResult RunLimited(const std::vector<std::string>& args, const RunLimits& limits,
                     const std::vector<std::string>& env) {
    int out[2], err[2];
    // Close-on-exec keeps the pipes' original descriptors out of the program. The copies that dup2
    // makes on 1 and 2 do not inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {limits.program.empty() ? ProgramPath() : limits.program};
    argv.insert(argv.end(), args.begin(), args.end());
    // All strings and arrays are built before the fork, because allocating memory in the child
    // could deadlock on a lock held by another thread.
    std::vector<std::string> envv = MergedEnvironment(env);
    auto argp = Pointers(argv);
    auto envp = Pointers(envv);
    // Only root can change to another user. A test run by an ordinary user is unprivileged
    // already, so nothing is dropped.
    const bool drop = limits.unprivileged && geteuid() == 0;
    const rlimit size{limits.file_size_limit, limits.file_size_limit};

    // Only async-signal-safe calls between fork and exec.
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        // Status 126 means that the preparation failed and 127 that the program could not be
        // started, as in a shell.
        if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
        if (limits.file_size_limit != 0 && setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (drop && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        // execve does not search PATH, so limits.program has to be a path.
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent must close its write ends, or its reads would never reach end of file after the
    // child exits.
    close(out[1]);
    close(err[1]);
    const testproc::Output output = testproc::Collect(pid, out[0], err[0]);
    RunResult result;
    result.status = output.status;
    result.out = output.out;
    result.err = output.err;
    return result;
}

// Copies the program and its libraries to a place that another user can enter. A scratch folder
// from mkdtemp is open to its owner alone, so a run that has dropped root could not start anything
// in it.
std::string ReachableProgram(const std::string& folder) {
    const fs::path bin = fs::path(folder) / "bin";
    fs::create_directories(bin);
    const fs::path program = ProgramPath();
    fs::copy_file(program, bin / "vorlant", fs::copy_options::overwrite_existing);
    for (const char* file : {"Vorlant.so", "vorlant-image-io.so"}) {
        // Looks beside the program first and then one folder up. The first match is copied, and a
        // library found in neither place is skipped.
        for (const fs::path& dir : {program.parent_path(), program.parent_path().parent_path()}) {
            if (fs::exists(dir / file)) {
                fs::copy_file(dir / file, bin / file, fs::copy_options::overwrite_existing);
                break;
            }
        }
    }
    const auto open_to_all = fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
    fs::permissions(folder, open_to_all);
    fs::permissions(bin, open_to_all);
    return (bin / "vorlant").string();
}

// Returns a PATH setting to pass as env to the run functions. The new folder comes first, so the
// script is found ahead of an installed program of the same name.
std::string FakeProgram(const std::string& folder, const std::string& name,
                        const std::string& script) {
    const fs::path bin = fs::path(folder) / "bin";
    fs::create_directories(bin);
    WriteFile((bin / name).string(), "#!/bin/sh\n" + script);
    // WriteFile creates the script without execute permission, so it is added here.
    fs::permissions(bin / name, fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::others_read);
    const char* path = std::getenv("PATH");
    return "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin");
}

// Returns while the program is still running, so a test can act on it meanwhile. Pass the pid to
// WaitTool afterwards to get the status.
pid_t StartTool(const std::vector<std::string>& args, const std::string& err_file,
                const std::vector<std::string>& env) {
    std::vector<std::string> argv = {ProgramPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testproc::StartWithErrFile(argv, env, err_file);
}

int WaitTool(pid_t pid) { return testproc::Wait(pid); }

refhost::SampleImage RandomImage(int width, int height, int bits, std::uint32_t seed) {
    refhost::SampleImage image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.bits = bits;
    image.bytes.resize(image.SampleCount() * static_cast<std::size_t>(bits / 8));
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
    // Each byte is the low eight bits of one draw, and alpha is as random as the colours.
    std::mt19937 random(seed);
    for (auto& b : image.bytes) b = static_cast<std::uint8_t>(random());
    return image;
}

// Matches the pattern frame_%04d used by the tests: 12 with png gives frame_0012.png. The
// extension is given without its dot.
std::string FramePath(const std::string& folder, std::int64_t k, const std::string& ext) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04lld.", static_cast<long long>(k));
    return folder + "/" + name + ext;
}

std::vector<refhost::SampleImage> WriteRandomSequence(const std::string& folder, int count,
                                                      int width, int height, int bits,
                                                      std::uint32_t seed,
                                                      const std::string& ext) {
    fs::create_directories(folder);
    std::vector<refhost::SampleImage> frames;
    for (int k = 0; k < count; ++k) {
        // Frame k uses seed + k, so the frames differ and any one can be made again alone.
        // Sequences whose seeds lie closer than their lengths would share frames.
        frames.push_back(RandomImage(width, height, bits, seed + static_cast<std::uint32_t>(k)));
        WriteImageFile(FramePath(folder, k, ext), frames.back());
    }
    return frames;
}

void WriteImageFile(const std::string& path, const refhost::SampleImage& image) {
    vorlant::WriteImage(path, image);
}

// deep chooses the world's depth independently of image.bits, so 8-bit samples can fill a 16-bit
// world.
refhost::OwnedWorld ToWorld(const refhost::SampleImage& image, bool deep) {
    refhost::OwnedWorld world(image.width, image.height, deep);
    refhost::SamplesToWorld(image, *world);
    return world;
}

refhost::OwnedWorld ReadWorld(const std::string& path, bool deep) {
    return ToWorld(vorlant::ReadImage(path), deep);
}

// Maps each file's path relative to the folder to its full contents, so comparing two snapshots
// reveals added, removed and changed files. Folders themselves are not recorded, and a missing
// folder gives an empty map.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            files[fs::relative(it->path(), folder).string()] = ReadFile(it->path().string());
        }
    }
    return files;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted to compare the same everywhere.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

const vorlant::EffectMenus& TestMenus() {
    // Loaded on first use and then shared by all callers. If loading throws, the static stays
    // uninitialised and the next call tries again.
    static const vorlant::EffectMenus menus = [] {
        const char* module = std::getenv("VORLANT_MODULE");
        if (module == nullptr || *module == '\0') {
            throw std::runtime_error("VORLANT_MODULE is not set");
        }
        return vorlant::LoadEffectMenus(module);
    }();
    return menus;
}

vorlant::MenuSource TestMenuSource() {
    // The menus are loaded only when the source is called. The return type must be written out,
    // since a lambda would otherwise deduce a value and return a copy.
    return []() -> const vorlant::EffectMenus& { return TestMenus(); };
}

// Returns 0 both for no text and for a name the menu does not know.
A_long MenuValue(const refhost::PopupMenu& menu, const std::optional<std::string>& text) {
    if (!text) return 0;
    return menu.Value(*text).value_or(0);
}

std::vector<refhost::OwnedWorld> ScreenTrail(const std::vector<refhost::OwnedWorld>& inputs) {
    refhost::Session session(refhost::DefaultModulePath());
    auto paste = session.NewInstance();
    session.SetControl(*paste, kParamInstance, kInstancePaste);
    session.SetControl(*paste, kParamTransfer, kTransferScreen);
    // 0.7 * 65536 is 45875.2, rounded to 45875, the fixed-point form of the 70 percent in
    // RenderScreen.
    session.SetControl(*paste, kParamAccumulation, static_cast<A_long>(std::lround(0.7 * 65536)));
    std::vector<refhost::OwnedWorld> out;
    // A single instance takes the inputs in order, since each output carries the trail of the
    // earlier ones. Each output takes its size and depth from its own input.
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        refhost::OwnedWorld output(inputs[k]->width, inputs[k]->height, refhost::IsDeep(*inputs[k]));
        if (session.Render(*paste, *inputs[k], *output, static_cast<A_long>(k)) != PF_Err_NONE) {
            throw std::runtime_error("the module refused frame " + std::to_string(k));
        }
        out.push_back(std::move(output));
    }
    return out;
}

RunResult RenderScreen(const std::string& in, const std::string& out,
                       const std::vector<std::string>& extra) {
    // --instance is left out because the program's default is paste, which ScreenTrail sets
    // explicitly.
    std::vector<std::string> args = {"render",       in,       "-o", out, "--transfer",
                                     "screen",       "--accumulation", "70"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
}

}  // namespace tooltest
