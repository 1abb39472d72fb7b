// The checked writer's commit when a step fails: a failed fsync, a failed
// rename, and a file that takes the final name between the check for
// existing outputs and the commit. Each is an OutputError, the file already
// under the final name keeps its bytes, and no temporary file stays.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/io/OutputFiles.h"
#include "vorlant/run/Errors.h"

namespace {

using vorlant::CommitCalls;

// The commit's calls replaced for one test, restored after it.
class CommitFaults : public ::testing::Test {
protected:
    void SetUp() override { saved_ = vorlant::CommitCallsForTests(); }
    void TearDown() override { vorlant::CommitCallsForTests() = saved_; }
    static CommitCalls saved_;
};
CommitCalls CommitFaults::saved_{};

// What the replaced rename does before it calls the real one; set per case.
std::function<int(int, const char*, const char*, bool)> rename_hook;

int HookedRename(int folder, const char* from, const char* to, bool overwrite) {
    return rename_hook(folder, from, to, overwrite);
}

int FailingFsync(int) {
    errno = EIO;
    return -1;
}

TEST_F(CommitFaults, AFailedStepIsAnOutputErrorAndKeepsTheFileInPlace) {
    const CommitCalls real = vorlant::CommitCallsForTests();
    const struct Case {
        const char* name;
        bool existing;   // a file is under the final name before the commit
        bool overwrite;
        CommitCalls calls;
        std::function<int(int, const char*, const char*, bool)> rename;
        const char* message;
    } cases[] = {
        {"fsync fails", false, false, {FailingFsync, real.rename}, nullptr,
         "frame.png: cannot write: Input/output error"},
        {"fsync fails over an old file", true, true, {FailingFsync, real.rename}, nullptr,
         "frame.png: cannot write: Input/output error"},
        {"rename fails", true, true, {real.fsync, HookedRename},
         [](int, const char*, const char*, bool) {
             errno = EIO;
             return -1;
         },
         "frame.png: cannot move into place: Input/output error"},
        {"the final name is taken just before the rename", false, false,
         {real.fsync, HookedRename},
         [real](int folder, const char* from, const char* to, bool overwrite) {
             tooltest::WriteFile(std::string("/proc/self/fd/") + std::to_string(folder) + "/" + to,
                                 "the other file");
             return real.rename(folder, from, to, overwrite);
         },
         "frame.png: exists (appeared during the render); not replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tooltest::ScratchDir dir;
        if (c.existing) tooltest::WriteFile(dir / "frame.png", "the other file");
        vorlant::CommitCallsForTests() = c.calls;
        rename_hook = c.rename;
        {
            auto folder = std::make_shared<const vorlant::OutputFolder>(dir.path());
            vorlant::TempFile file(folder, dir / "frame.png");
            file.Write("new bytes", 9);
            try {
                file.Commit(c.overwrite);
                ADD_FAILURE() << "the commit succeeded";
            } catch (const vorlant::OutputError& e) {
                EXPECT_EQ(std::string(e.what()), dir / c.message);
            }
        }
        vorlant::CommitCallsForTests() = real;
        if (c.existing || c.rename) {
            EXPECT_EQ(tooltest::ReadFile(dir / "frame.png"), "the other file");
            EXPECT_EQ(tooltest::FilesIn(dir.path()), std::vector<std::string>{"frame.png"});
        } else {
            EXPECT_EQ(tooltest::FilesIn(dir.path()), std::vector<std::string>{});
        }
    }
}

TEST_F(CommitFaults, ACommitThatSucceedsLeavesTheNewBytesAlone) {
    tooltest::ScratchDir dir;
    tooltest::WriteFile(dir / "frame.png", "the old file");
    {
        auto folder = std::make_shared<const vorlant::OutputFolder>(dir.path());
        vorlant::TempFile file(folder, dir / "frame.png");
        file.Write("new bytes", 9);
        file.Commit(true);
    }
    EXPECT_EQ(tooltest::ReadFile(dir / "frame.png"), "new bytes");
    EXPECT_EQ(tooltest::FilesIn(dir.path()), std::vector<std::string>{"frame.png"});
}

}  // namespace
