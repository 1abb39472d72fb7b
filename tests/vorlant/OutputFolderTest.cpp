// The output folder as the program shares it: one render at a time (the
// folder's lock), any file name the file system takes, and a file system
// that fills up during the render.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "tests/support/Requires.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/io/ChildProcess.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;
using tooltest::ScratchDir;

void ExpectNoLeftovers(const std::string& folder) {
    for (const std::string& name : tooltest::FilesIn(folder)) {
        EXPECT_FALSE(vorlant::IsTempFileName(name)) << name;
        EXPECT_NE(name, vorlant::kFolderLockName);
    }
}

TEST(OutputFolder, ASecondRenderIntoTheSameFolderStopsAtOnceNamingIt) {
    ScratchDir dir;
    tooltest::WriteRandomSequence(dir / "in", 3, 8, 6, 8, 1);
    // The first render never ends by itself: a still source.
    tooltest::WriteImageFile(dir / "still.png", tooltest::RandomImage(64, 48, 8, 2));
    const pid_t first = tooltest::StartTool(
        {"render", dir / "still.png", "-o", dir / "out/long_%07d.png", "--frames", "0-1000000"},
        dir / "first.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The lock is taken before the first frame is written.
    while (!fs::exists(dir / "out/long_0000000.png") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    for (const char* output : {"out/other_%04d.png", "out/other.mkv"}) {
        const auto second = RunTool({"render", dir / "in/frame_%04d.png", "-o", dir / output});
        EXPECT_EQ(second.status, 1) << second.err;
        ASSERT_EQ(second.ErrLines().size(), 1u) << second.err;
        EXPECT_EQ(second.ErrLines()[0],
                  "vorlant: " + dir / "out" + ": another vorlant render is writing into this folder");
    }
    // Another folder is free.
    EXPECT_EQ(RunTool({"render", dir / "in/frame_%04d.png", "-o", dir / "elsewhere/f_%04d.png"})
                  .status,
              0);

    ASSERT_EQ(kill(first, SIGTERM), 0);
    EXPECT_EQ(tooltest::WaitTool(first), 128 + SIGTERM);
    for (const std::string& name : tooltest::FilesIn(dir / "out")) {
        EXPECT_EQ(name.rfind("long_", 0), 0u) << "the second render wrote " << name;
    }
    // Released with the end of the first render.
    const auto third = RunTool({"render", dir / "in/frame_%04d.png", "-o", dir / "out/third_%04d.png"});
    EXPECT_EQ(third.status, 0) << third.err;
    ExpectNoLeftovers(dir / "out");
}

// The output folder renamed while the render writes into it, and a new
// folder made under the old name: every file goes on into the folder the
// render started in, and is moved into place there; the new folder gets
// nothing; a stop leaves no temporary file and no lock behind.
TEST(OutputFolder, AFolderRenamedDuringTheRenderKeepsEveryFile) {
    struct Output {
        const char* name;
        std::size_t before;  // files in place before the rename
    };
    for (const Output& output : {Output{"frame_%07d.png", 3}, Output{"clip.mkv", 1}}) {
        SCOPED_TRACE(output.name);
        ScratchDir dir;
        tooltest::WriteImageFile(dir / "still.png", tooltest::RandomImage(64, 48, 8, 2));
        const pid_t pid = tooltest::StartTool({"render", dir / "still.png", "-o",
                                               dir / (std::string("out/") + output.name),
                                               "--frames", "0-1000000", "--threads", "2"},
                                              dir / "stderr.txt");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (tooltest::FilesIn(dir / "out").size() < output.before + 1 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Checked without throwing: the render must be stopped whatever happens.
        std::error_code ec;
        fs::rename(dir / "out", dir / "moved", ec);
        EXPECT_FALSE(ec) << ec.message();
        fs::create_directory(dir / "out", ec);
        EXPECT_FALSE(ec) << ec.message();
        const std::size_t moved = tooltest::FilesIn(dir / "moved").size();
        // A few more frames (or the video's file growing) after the rename.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(pid, SIGINT), 0);
        EXPECT_EQ(tooltest::WaitTool(pid), 128 + SIGINT) << tooltest::ReadFile(dir / "stderr.txt");
        EXPECT_EQ(tooltest::FilesIn(dir / "out"), std::vector<std::string>{})
            << "the folder made under the old name got files";
        ExpectNoLeftovers(dir / "moved");
        const auto files = tooltest::FilesIn(dir / "moved");
        EXPECT_GE(files.size(), output.name == std::string("clip.mkv") ? 1 : moved + 1);
        for (const std::string& name : files) {
            if (name == "clip.mkv") continue;
            EXPECT_NO_THROW(vorlant::ReadImage(dir / ("moved/" + name))) << name;
        }
    }
}

// A disk that fails to flush a frame (fsync returns EIO, injected with
// strace): the render fails with exit 1 naming the frame, and no frame is
// left under its final name.
TEST(OutputFolder, AFailedFsyncFailsTheRenderAndLeavesNoFrame) {
    const auto strace = vorlant::FindProgram("strace");
    VORLANT_REQUIRE(strace, "strace not installed");
    VORLANT_REQUIRE_CAPABILITY(std::system((*strace + " -qq -o /dev/null true 2>/dev/null").c_str()) == 0,
                               "ptrace", "strace cannot trace a program here");
    for (const char* output : {"frame_%04d.png", "clip.mkv"}) {
        SCOPED_TRACE(output);
        ScratchDir dir;
        tooltest::WriteRandomSequence(dir / "in", 3, 8, 6, 8, 1);
        tooltest::RunLimits limits;
        limits.program = *strace;
        // LeakSanitizer stops threads with ptrace, which a traced program
        // cannot: a sanitized build runs without it here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asan_options =
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
        const auto r = tooltest::RunLimited(
            {"-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO",
             tooltest::ProgramPath(), "render", dir / "in/frame_%04d.png", "-o",
             dir / (std::string("out/") + output), "--threads", "1"},
            limits, {asan_options});
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
        EXPECT_NE(r.ErrLines()[0].find(": cannot write: Input/output error"), std::string::npos)
            << r.ErrLines()[0];
        EXPECT_EQ(tooltest::FilesIn(dir / "out"), std::vector<std::string>{});
    }
}

TEST(OutputFolder, FileNamesOfTheLongestLengthWork) {
    ScratchDir dir;
    tooltest::WriteRandomSequence(dir / "in", 2, 8, 6, 8, 1);
    // 255 bytes: NAME_MAX of the usual Linux file systems.
    const std::string frames = std::string(247, 'f') + "%04d.png";  // 247 + 4 + 4
    auto r = RunTool({"render", dir / "in/frame_%04d.png", "-o", dir / ("out/" + frames)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::FilesIn(dir / "out"),
              (std::vector<std::string>{std::string(247, 'f') + "0000.png",
                                        std::string(247, 'f') + "0001.png"}));
    VORLANT_REQUIRE(vorlant::FindProgram("ffmpeg"), "ffmpeg not installed");
    const std::string video = std::string(251, 'v') + ".mkv";
    r = RunTool({"render", dir / "in/frame_%04d.png", "-o", dir / ("video/" + video)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::FilesIn(dir / "video"), std::vector<std::string>{video});
}

// A file system that fills up during the render: a small tmpfs mounted on
// the output folder in a mount namespace of the run's own (through
// unshare(1); as a normal user with a user namespace), whose contents are
// copied out before the namespace ends. Skipped where namespaces or mounts
// are not allowed (many containers).
TEST(OutputFolder, AFullFileSystemFailsTheRenderAndLeavesOnlyCompleteFiles) {
    const auto unshare = vorlant::FindProgram("unshare");
    VORLANT_REQUIRE(unshare, "unshare(1) not installed");
    const char* script =
        "out=$1; copy=$2; shift 2\n"
        "mount -t tmpfs -o size=1200k vorlant-test \"$out\" 2>/dev/null || exit 77\n"
        "\"$@\"; rc=$?\n"
        "cp -a \"$out/.\" \"$copy/\" || exit 78\n"
        "exit $rc\n";
    struct Output {
        const char* name;
        const char* message;
        bool needs_ffmpeg;
    };
    for (const Output& output : {Output{"frame_%04d.png", ": cannot write: No space left on device", false},
                                 Output{"clip.mkv", "clip.mkv: cannot write: No space left on device", true}}) {
        SCOPED_TRACE(output.name);
        VORLANT_REQUIRE(!output.needs_ffmpeg || vorlant::FindProgram("ffmpeg"), "ffmpeg not installed");
        ScratchDir dir;
        // Noise does not compress: about 520 KB a frame, two fit.
        tooltest::WriteRandomSequence(dir / "in", 4, 256, 256, 16, 3);
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "copy");
        std::vector<std::string> args = {"--mount", "--propagation", "private"};
        if (geteuid() != 0) args.insert(args.begin(), {"--user", "--map-root-user"});
        args.insert(args.end(), {"/bin/sh", "-c", script, "sh", dir / "out", dir / "copy",
                                 tooltest::ProgramPath(), "render", dir / "in/frame_%04d.png", "-o",
                                 dir / (std::string("out/") + output.name), "--threads", "1"});
        tooltest::RunLimits limits;
        limits.program = *unshare;
        const auto r = tooltest::RunLimited(args, limits);
        VORLANT_REQUIRE_CAPABILITY(r.status != 77 && r.err.rfind("unshare:", 0) != 0, "mount",
                                   "no small file system can be mounted here: " << r.err);
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
        EXPECT_NE(r.ErrLines()[0].find(output.message), std::string::npos) << r.ErrLines()[0];
        ExpectNoLeftovers(dir / "copy");
        for (const std::string& name : tooltest::FilesIn(dir / "copy")) {
            EXPECT_FALSE(output.needs_ffmpeg) << "a video that failed stays: " << name;
            EXPECT_NO_THROW(vorlant::ReadImage(dir / ("copy/" + name))) << name << " is not complete";
        }
    }
}

}  // namespace
