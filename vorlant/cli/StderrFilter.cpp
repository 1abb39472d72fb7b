#include "vorlant/cli/StderrFilter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace vorlant {
namespace {

pid_t filter_pid = -1;
int original_stderr = -1;  // the program's own stderr, kept for the end

// Lines that repeat, on stderr, what the library also reports through
// OpenImageIO's error messages.
constexpr const char* kDroppedPrefixes[] = {"libpng error: ", "libpng warning: "};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The filter's loop: bytes of a line are held only while they could still
// be the start of a dropped prefix; otherwise they pass through at once, so
// progress lines ending in '\r' are not delayed.
[[noreturn]] void RunFilter(int in, int out) {
    std::string head;       // the start of the current line, still undecided
    bool dropping = false;  // the current line is being dropped
    bool passing = false;   // the current line is being passed through
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string pass;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            const bool end = c == '\n' || c == '\r';
            if (dropping) {
                if (end) dropping = false;
                continue;
            }
            if (passing) {
                pass += c;
                if (end) passing = false;
                continue;
            }
            head += c;
            bool full = false;
            bool partial = false;
            for (const char* prefix : kDroppedPrefixes) {
                const std::size_t len = std::strlen(prefix);
                if (head.size() >= len) {
                    full = full || head.compare(0, len, prefix) == 0;
                } else {
                    partial = partial || std::strncmp(prefix, head.c_str(), head.size()) == 0;
                }
            }
            if (full) {
                head.clear();
                dropping = !end;
                continue;
            }
            if (partial && !end) continue;  // still undecided
            pass += head;
            head.clear();
            passing = !end;
        }
        if (!pass.empty() && !WriteAll(out, pass.data(), pass.size())) break;
    }
    if (!head.empty()) WriteAll(out, head.data(), head.size());
    _exit(0);
}

}  // namespace

bool StartStderrFilter() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        close(fds[1]);
        // Hold nothing but the pipe and stderr, so whoever waits for the
        // program's stdout to close is not kept waiting by the filter.
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
            if (null_fd > STDERR_FILENO) close(null_fd);
        }
        RunFilter(fds[0], STDERR_FILENO);
    }
    close(fds[0]);
    // fd 2 itself is inherited by child programs; the pipe's own descriptor
    // and the saved stderr are close-on-exec.
    original_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original_stderr < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
        close(fds[1]);
        if (original_stderr >= 0) close(original_stderr);
        original_stderr = -1;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    close(fds[1]);
    filter_pid = pid;
    return true;
}

void FinishStderrFilter() {
    if (filter_pid < 0) return;
    std::fflush(stderr);
    // Closing the pipe ends the filter once it has passed everything on;
    // whatever is written after this (reports at exit) goes to the
    // program's own stderr directly.
    dup2(original_stderr, STDERR_FILENO);
    close(original_stderr);
    original_stderr = -1;
    while (waitpid(filter_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    filter_pid = -1;
}

}  // namespace vorlant
