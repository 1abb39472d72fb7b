// stderr passes through the filter process and stdout does not; after
// SyncStderrFilter what was written to stderr reaches the shared terminal
// before what is written to stdout next; what a library prints there on its
// own reaches the terminal escaped, as the program's own lines do.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vorlant/run/StderrFilter.h"

namespace {

// What a child process that starts the filter writes to stderr (and, with
// stdout_too, to stdout into the same pipe, as both into one terminal) with
// the given writes, as it reaches the program's own stderr.
template <typename Writes>
std::string ThroughTheFilter(Writes writes, bool stdout_too = false) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        if (stdout_too) dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (!vorlant::StartStderrFilter()) _exit(3);
        writes();
        vorlant::FinishStderrFilter();
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) got.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) got += "[the child failed]";
    return got;
}

TEST(StderrFilter, LibraryLinesAreEscapedLineBreaksKept) {
    const std::string got = ThroughTheFilter([] {
        // A library's warning naming a hostile file; a UTF-8 character and
        // a bidi override cut between two writes; a progress line.
        const auto put = [](const std::string& text) {
            if (write(STDERR_FILENO, text.data(), text.size()) < 0) _exit(4);
        };
        put("TIFFReadDirectory: Warning, \x1b[31mred\a.tif: unknown field\n");
        put("caf\xc3");
        vorlant::SyncStderrFilter();
        put("\xa9 txt.\xe2\x80");
        vorlant::SyncStderrFilter();
        put("\xae" "exe \xc2\x9b \x7f \xff\n\rframe 3/8\r");
        put("vorlant: warning: already \\x1b escaped\n");
    });
    EXPECT_EQ(got,
              "TIFFReadDirectory: Warning, \\x1b[31mred\\x07.tif: unknown field\n"
              "caf\xc3\xa9 txt.\\u202eexe \\u009b \\x7f \\xff\n\rframe 3/8\r"
              "vorlant: warning: already \\x1b escaped\n");
}

TEST(StderrFilter, SyncOrdersStderrBeforeWhatStdoutPrintsNext) {
    const std::string got = ThroughTheFilter(
        [] {
            for (int i = 0; i < 200; ++i) {
                std::fprintf(stderr, "e%d\n", i);
                vorlant::SyncStderrFilter();
                std::printf("o%d\n", i);
                std::fflush(stdout);
            }
        },
        true);
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "e" + std::to_string(i) + "\no" + std::to_string(i) + "\n";
    EXPECT_EQ(got, expected);
}

}  // namespace
