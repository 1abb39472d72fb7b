// A render stopped by a signal: SIGINT and SIGTERM stop it after the
// current frame, leaving only complete frames under final names and no
// temporary files; SIGKILL cannot be handled, but even then every file under
// a final name is complete (a leftover may exist only under a temporary
// name).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/io/ChildProcess.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"

namespace {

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
    while (tooltest::FilesIn(dir / "out").size() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kill(pid, stop.signal), 0);
    EXPECT_EQ(tooltest::WaitTool(pid), stop.status);

    const auto files = tooltest::FilesIn(dir / "out");
    ASSERT_GE(files.size(), 4u);
    std::size_t finals = 0;
    for (const std::string& name : files) {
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
        const vorlant::SampleImage image = vorlant::ReadImage(dir / ("out/" + name));
        EXPECT_EQ(image.width, 320);
        EXPECT_EQ(image.bits, 16);
    }
    if (stop.cleans_up) {
        tooltest::RunResult result;
        result.err = tooltest::ReadFile(dir / "stderr.txt");
        const auto lines = result.ErrLines();
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_NE(lines[0].find("interrupted"), std::string::npos) << lines[0];
    }
}

TEST(Interrupt, AStoppedVideoLeavesNoFile) {
    if (!vorlant::FindProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    tooltest::ScratchDir dir;
    tooltest::WriteImageFile(dir / "still.png", tooltest::RandomImage(320, 240, 8, 7));
    tooltest::WriteFile(dir / "comp.json", R"({
      "width": 320, "height": 240, "frames": {"first": 0, "last": 1000000},
      "output": "out/clip.mkv",
      "layers": [{"name": "still", "source": "still.png", "effect": {"transfer": "add"}}]})");
    const pid_t pid = tooltest::StartTool({"render", "--comp", dir / "comp.json"},
                                          dir / "stderr.txt");
    // Stop it once the encoder has written something.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto started = [&] {
        for (const std::string& name : tooltest::FilesIn(dir / "out")) {
            if (tooltest::ReadFile(dir / ("out/" + name)).size() > 100000) return true;
        }
        return false;
    };
    while (!started() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started());
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(tooltest::WaitTool(pid), 128 + SIGTERM);
    EXPECT_EQ(tooltest::FilesIn(dir / "out"), std::vector<std::string>{})
        << "an unfinished video must not stay, under any name";
}

}  // namespace
