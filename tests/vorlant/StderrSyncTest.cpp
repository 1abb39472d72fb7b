// stderr passes through the filter process and stdout does not; after
// SyncStderrFilter what was written to stderr reaches the shared terminal
// before what is written to stdout next.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vorlant/run/StderrFilter.h"

namespace {

TEST(StderrFilter, SyncOrdersStderrBeforeWhatStdoutPrintsNext) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Both streams into one pipe, as both into one terminal.
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (!vorlant::StartStderrFilter()) _exit(3);
        for (int i = 0; i < 200; ++i) {
            std::fprintf(stderr, "e%d\n", i);
            vorlant::SyncStderrFilter();
            std::printf("o%d\n", i);
            std::fflush(stdout);
        }
        vorlant::FinishStderrFilter();
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) got.append(buffer, n);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "e" + std::to_string(i) + "\no" + std::to_string(i) + "\n";
    EXPECT_EQ(got, expected);
}

}  // namespace
