// A render stopped by a signal: SIGINT, SIGTERM and SIGHUP stop it after the
// current frame, leaving only complete frames under final names and no
// temporary files, and a video finished with the frames sent so far;
// SIGKILL cannot be handled, but even then every file under a final name is
// complete (a leftover may exist only under a temporary name), and the next
// run into the folder removes the leftovers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <thread>

#include "tests/support/Requires.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/io/ChildProcess.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"

namespace {

namespace fs = std::filesystem;

struct Stop {
    const char* name;
    int signal;
    int status;
    bool cleans_up;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class Interrupt : public ::testing::TestWithParam<Stop> {};

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         ::testing::Values(Stop{"SIGTERM", SIGTERM, 128 + SIGTERM, true},
                                           Stop{"SIGINT", SIGINT, 128 + SIGINT, true},
                                           Stop{"SIGKILL", SIGKILL, 128 + SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Interrupt, LeavesOnlyCompleteFramesUnderFinalNames) {
    const Stop stop = GetParam();
    tooltest::ScratchDir dir;
    // A still source never ends, so the render runs until it is stopped.
    tooltest::WriteImageFile(dir / "still.png", tooltest::RandomImage(320, 240, 16, 7));
    tooltest::WriteFile(dir / "comp.json", R"({
      "width": 320, "height": 240, "depth": 16, "frames": {"first": 0, "last": 1000000},
      "output": "out/frame_%07d.png",
      "layers": [{"name": "still", "source": "still.png",
                  "effect": {"transfer": "screen", "accumulation": 50}}]})");
    const pid_t pid = tooltest::StartTool({"render", "--comp", dir / "comp.json", "--threads", "3"},
                                          dir / "stderr.txt");

    // Stop it once a few frames are in place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto frames_in_place = [&] {
        std::size_t count = 0;
        for (const std::string& name : tooltest::FilesIn(dir / "out")) count += name[0] != '.';
        return count;
    };
    while (frames_in_place() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kill(pid, stop.signal), 0);
    EXPECT_EQ(tooltest::WaitTool(pid), stop.status);

    const auto files = tooltest::FilesIn(dir / "out");
    ASSERT_GE(files.size(), 4u);
    std::size_t finals = 0;
    for (const std::string& name : files) {
        if (name == vorlant::kFolderLockName) {
            EXPECT_FALSE(stop.cleans_up) << "lock file left";
            continue;
        }
        if (vorlant::IsTempFileName(name)) {
            EXPECT_FALSE(stop.cleans_up) << "temporary file left: " << name;
            continue;
        }
        // After a handled signal the frames run from 0 with no gap; after
        // SIGKILL a frame encoded in parallel may lack an earlier one.
        char expected[32];
        std::snprintf(expected, sizeof(expected), "frame_%07zu.png", finals++);
        if (stop.cleans_up) {
            EXPECT_EQ(name, expected);
        }
        const refhost::SampleImage image = vorlant::ReadImage(dir / ("out/" + name));
        EXPECT_EQ(image.width, 320);
        EXPECT_EQ(image.bits, 16);
    }
    if (!stop.cleans_up) {
        // The next run into the folder removes what the killed one left.
        const auto again = tooltest::RunTool(
            {"render", "--comp", dir / "comp.json", "--frames", "0-0", "--overwrite", "--quiet"});
        EXPECT_EQ(again.status, 0) << again.err;
        for (const std::string& name : tooltest::FilesIn(dir / "out")) {
            EXPECT_FALSE(vorlant::IsTempFileName(name)) << "left after the next run: " << name;
            EXPECT_NE(name, vorlant::kFolderLockName);
        }
    }
    if (stop.cleans_up) {
        tooltest::RunResult result;
        result.err = tooltest::ReadFile(dir / "stderr.txt");
        const auto lines = result.ErrLines();
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_NE(lines[0].find("interrupted"), std::string::npos) << lines[0];
    }
}

// The line that says what was kept names the output as every other line
// does: escaped.
TEST(Interrupt, TheStopLineShowsTheOutputsNameEscaped) {
    tooltest::ScratchDir dir;
    tooltest::WriteImageFile(dir / "still.png", tooltest::RandomImage(32, 24, 8, 7));
    tooltest::WriteFile(dir / "comp.json", R"({
      "width": 32, "height": 24, "frames": {"first": 0, "last": 1000000},
      "output": "esc/\u001b[31mRED\u0007\u202e_%04d.png",
      "layers": [{"name": "still", "source": "still.png"}]})");
    const pid_t pid = tooltest::StartTool({"render", "--comp", dir / "comp.json"},
                                          dir / "stderr.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tooltest::FilesIn(dir / "esc").size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(tooltest::WaitTool(pid), 128 + SIGINT);
    tooltest::RunResult result;
    result.err = tooltest::ReadFile(dir / "stderr.txt");
    const auto lines = result.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_NE(lines[0].find("are complete in " + dir / "esc/\\x1b[31mRED\\x07\\u202e_%04d.png"),
              std::string::npos)
        << lines[0];
    for (const unsigned char ch : result.err) {
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << "raw byte in: " << lines[0];
    }
}

// Frames a video file decodes to, through ffprobe; -1 when it does not.
long long DecodedFrames(const std::string& path) {
    vorlant::ChildProcess probe(*vorlant::FindProgram("ffprobe"),
                                {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                 "-show_entries", "stream=nb_read_frames", "-of",
                                 "default=noprint_wrappers=1:nokey=1", "file:" + path},
                                {.to_stdin = false, .from_stdout = true});
    char buffer[64] = {};
    probe.Read(buffer, sizeof(buffer) - 1);
    if (probe.Wait() != 0) return -1;
    return std::atoll(buffer);
}

// Starts an endless video render (a still source), stops it with a signal
// once the encoder has written something, and returns its exit status and
// its one error line.
std::pair<int, std::string> StopVideoRender(const tooltest::ScratchDir& dir, int signal,
                                            const std::vector<std::string>& env = {}) {
    tooltest::WriteImageFile(dir / "still.png", tooltest::RandomImage(320, 240, 8, 7));
    tooltest::WriteFile(dir / "comp.json", R"({
      "width": 320, "height": 240, "frames": {"first": 0, "last": 1000000},
      "output": "out/clip.mkv",
      "layers": [{"name": "still", "source": "still.png", "effect": {"transfer": "add"}}]})");
    const pid_t pid = tooltest::StartTool({"render", "--comp", dir / "comp.json"},
                                          dir / "stderr.txt", env);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Until the encoder has written something.
    auto started = [&] {
        for (const std::string& name : tooltest::FilesIn(dir / "out")) {
            if (tooltest::ReadFile(dir / ("out/" + name)).size() > 100000) return true;
        }
        return false;
    };
    while (!started() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(started());
    EXPECT_EQ(kill(pid, signal), 0);
    const int status = tooltest::WaitTool(pid);
    tooltest::RunResult result;
    result.err = tooltest::ReadFile(dir / "stderr.txt");
    const auto lines = result.ErrLines();
    EXPECT_EQ(lines.size(), 1u) << result.err;
    return {status, lines.empty() ? std::string() : lines[0]};
}

class VideoInterrupt : public ::testing::TestWithParam<Stop> {};

INSTANTIATE_TEST_SUITE_P(Signals, VideoInterrupt,
                         ::testing::Values(Stop{"SIGTERM", SIGTERM, 128 + SIGTERM, true},
                                           Stop{"SIGHUP", SIGHUP, 128 + SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(VideoInterrupt, KeepsAFinishedVideoOfTheFramesSentAndSaysWhichFrames) {
    VORLANT_REQUIRE(vorlant::FindProgram("ffmpeg"), "ffmpeg not installed");
    tooltest::ScratchDir dir;
    const auto [status, line] = StopVideoRender(dir, GetParam().signal);
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(tooltest::FilesIn(dir / "out"), std::vector<std::string>{"clip.mkv"})
        << "the video alone stays, under its final name";
    // "vorlant: interrupted by SIGTERM; frames 0-N are complete in .../clip.mkv"
    const std::string prefix = "vorlant: interrupted by " + std::string(GetParam().name) +
                               "; frames 0-";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    EXPECT_NE(line.find("are complete in " + dir / "out/clip.mkv"), std::string::npos) << line;
    const long long last = std::atoll(line.c_str() + prefix.size());
    EXPECT_EQ(DecodedFrames(dir / "out/clip.mkv"), last + 1) << line;
}

TEST(VideoInterrupt, SaysNothingWasKeptWhenTheVideoCannotBeFinished) {
    VORLANT_REQUIRE(vorlant::FindProgram("ffmpeg"), "ffmpeg not installed");
    tooltest::ScratchDir dir;
    // An encoder that takes every frame and leaves an empty file.
    const auto [status, line] = StopVideoRender(dir, SIGINT, {"VORLANT_TEST_VIDEO_FAULT=empty"});
    EXPECT_EQ(status, 128 + SIGINT);
    EXPECT_NE(line.find("interrupted by SIGINT; nothing was kept: "), std::string::npos) << line;
    EXPECT_NE(line.find("clip.mkv: the encoder wrote nothing"), std::string::npos) << line;
    EXPECT_EQ(tooltest::FilesIn(dir / "out"), std::vector<std::string>{});
}

// Temporary files that killed runs left: the next render into the folder
// removes those whose process is gone, and no other file, whatever its
// name looks like.
TEST(Interrupt, TheNextRunRemovesLeftoversOfProcessesThatAreGone) {
    tooltest::ScratchDir dir;
    tooltest::WriteRandomSequence(dir / "in", 2, 8, 6, 8, 1);
    fs::create_directories(dir / "out");
    // A process number that is free: a child that has ended.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    tooltest::WaitTool(gone);
    const std::string me = std::to_string(getpid());
    const std::string dead = std::to_string(gone);
    struct Leftover {
        std::string name;
        bool removed;
        bool locked = false;     // this test holds its lock
        bool predates = false;   // last written before its process started
        bool linked = false;     // the file has a second name
    };
    const Leftover leftovers[] = {
        {".vorlant-" + dead + "-0.tmp", true},
        {".vorlant-" + me + "-0.tmp", false},                   // a live process's
        {".vorlant-" + me + "-1.tmp", true, false, true},       // its number was reused
        {".vorlant-" + dead + "-1.tmp", false, true},           // locked: still written
        {".vorlant-" + dead + "-2.tmp", false, false, false, true},  // a user's hard link
        // Names that only look like ours.
        {"notes.vorlant-" + dead + "-0.tmp", false},
        {".frame_0001.png.vorlant-" + dead + "-7.tmp", false},
        {".mydata.vorlant-2024-06.tmp", false},
        {".vorlant-" + dead + "-06.tmp", false},
        {".vorlant-0" + dead + "-3.tmp", false},
        {".vorlant-" + dead + "-4.tmp.bak", false},
    };
    std::vector<int> held;
    // A user's file that happens to carry the lock's name.
    tooltest::WriteFile(dir / ("out/" + std::string(vorlant::kFolderLockName)), "my notes\n");
    for (const Leftover& l : leftovers) {
        const std::string path = dir / ("out/" + l.name);
        tooltest::WriteFile(path, "partial");
        if (l.linked) {
            ASSERT_EQ(link(path.c_str(), (dir / "out/kept-link").c_str()), 0);
        }
        if (l.predates) {
            const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        }
        if (l.locked) {
            held.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
        }
    }
    const auto r = tooltest::RunTool({"render", dir / "in/frame_%04d.png", "-o",
                                      dir / "out/frame_%04d.png", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Leftover& l : leftovers) {
        EXPECT_EQ(!fs::exists(dir / ("out/" + l.name)), l.removed) << l.name;
    }
    EXPECT_EQ(tooltest::ReadFile(dir / ("out/" + std::string(vorlant::kFolderLockName))),
              "my notes\n");
    for (const int fd : held) close(fd);
}

}  // namespace
