#include "vorlant/run/StderrFilter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "refhost/text/EscapeControls.h"

namespace vorlant {
namespace {

pid_t filter_pid = -1;
int original_stderr = -1;  // the program's own stderr, kept for the end
int sync_request = -1;     // the program writes a byte here to ask for a sync
int sync_done = -1;        // and reads the filter's answer here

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
// A sync request is answered once everything the program wrote before it
// has been passed on.
class Filter {
public:
    explicit Filter(int out) : out_(out) {}
    // Passes on what is to be passed of n bytes; false when out fails.
    bool Take(const char* buffer, ssize_t n);
    void End() {
        const std::string rest = Escaped(head_, true);
        if (!rest.empty()) WriteAll(out_, rest.data(), rest.size());
    }

private:
    // Text passed on is escaped as every line the program prints is, line
    // breaks kept: a library's own line may carry a file's name. The start
    // of a UTF-8 character cut by the pipe's reads waits for its rest,
    // unless this is the end.
    std::string Escaped(const std::string& pass, bool last);

    int out_;
    std::string tail_;       // the start of a UTF-8 character, passed but not yet escaped
    std::string head_;       // the start of the current line, still undecided
    bool dropping_ = false;  // the current line is being dropped
    bool passing_ = false;   // the current line is being passed through
};

bool Filter::Take(const char* buffer, ssize_t n) {
    std::string pass;
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        const bool end = c == '\n' || c == '\r';
        if (dropping_) {
            if (end) dropping_ = false;
            continue;
        }
        if (passing_) {
            pass += c;
            if (end) passing_ = false;
            continue;
        }
        head_ += c;
        bool full = false;
        bool partial = false;
        for (const char* prefix : kDroppedPrefixes) {
            const std::size_t len = std::strlen(prefix);
            if (head_.size() >= len) {
                full = full || head_.compare(0, len, prefix) == 0;
            } else {
                partial = partial || std::strncmp(prefix, head_.c_str(), head_.size()) == 0;
            }
        }
        if (full) {
            head_.clear();
            dropping_ = !end;
            continue;
        }
        if (partial && !end) continue;  // still undecided
        pass += head_;
        head_.clear();
        passing_ = !end;
    }
    if (pass.empty()) return true;
    const std::string shown = Escaped(pass, false);
    return shown.empty() || WriteAll(out_, shown.data(), shown.size());
}

std::string Filter::Escaped(const std::string& pass, bool last) {
    std::string text = tail_ + pass;
    const std::size_t hold = last ? 0 : refhost::Utf8TailToHold(text);
    tail_ = text.substr(text.size() - hold);
    text.resize(text.size() - hold);
    std::string shown;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        shown += refhost::EscapeControls(std::string_view(text).substr(start, i - start));
        shown += text[i];
        start = i + 1;
    }
    shown += refhost::EscapeControls(std::string_view(text).substr(start));
    return shown;
}

// Reads what is in the pipe now without waiting; false at its end or when
// out fails.
bool Drain(int in, Filter& filter) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0 || !filter.Take(buffer, n)) return false;
    }
}

[[noreturn]] void RunFilter(int in, int out, int requests, int answers) {
    Filter filter(out);
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
    pollfd fds[2] = {{in, POLLIN, 0}, {requests, POLLIN, 0}};
    for (;;) {
        if (poll(fds, fds[1].fd < 0 ? 1 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Drain(in, filter)) break;
        if (fds[1].fd >= 0 && fds[1].revents != 0) {
            char request = 0;
            const ssize_t n = read(requests, &request, 1);
            if (n == 1) {
                // Everything written before the request is in the pipe.
                if (!Drain(in, filter)) break;
                WriteAll(answers, "s", 1);
            } else if (n == 0 || (n < 0 && errno != EINTR)) {
                fds[1].fd = -1;  // the program no longer asks
            }
        }
    }
    filter.End();
    _exit(0);
}

}  // namespace

bool StartStderrFilter() {
    int fds[2];
    int requests[2];
    int answers[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    if (pipe2(requests, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pipe2(answers, O_CLOEXEC) != 0) {
        for (const int fd : {fds[0], fds[1], requests[0], requests[1]}) close(fd);
        return false;
    }
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        for (const int fd : {fds[0], fds[1], requests[0], requests[1], answers[0], answers[1]}) {
            close(fd);
        }
        return false;
    }
    if (pid == 0) {
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        close(fds[1]);
        close(requests[1]);
        close(answers[0]);
        // Hold nothing but the pipe and stderr, so whoever waits for the
        // program's stdout to close is not kept waiting by the filter.
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
            if (null_fd > STDERR_FILENO) close(null_fd);
        }
        RunFilter(fds[0], STDERR_FILENO, requests[0], answers[1]);
    }
    close(fds[0]);
    close(requests[0]);
    close(answers[1]);
    // fd 2 itself is inherited by child programs; the pipe's own descriptor
    // and the saved stderr are close-on-exec.
    original_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original_stderr < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
        close(fds[1]);
        close(requests[1]);
        close(answers[0]);
        if (original_stderr >= 0) close(original_stderr);
        original_stderr = -1;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    close(fds[1]);
    sync_request = requests[1];
    sync_done = answers[0];
    filter_pid = pid;
    return true;
}

void SyncStderrFilter() {
    if (filter_pid < 0) return;
    std::fflush(stderr);
    // An answer that came after an earlier wait gave up is not this one's.
    pollfd answer{sync_done, POLLIN, 0};
    char stale[16];
    while (poll(&answer, 1, 0) > 0 && (answer.revents & POLLIN) != 0 &&
           read(sync_done, stale, sizeof(stale)) > 0) {
    }
    if (!WriteAll(sync_request, "s", 1)) return;
    // The filter answers at once; the wait is bounded all the same, so a
    // filter that cannot write (a stopped terminal) never stops the program.
    for (;;) {
        const int ready = poll(&answer, 1, 2000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        char byte = 0;
        const ssize_t n = read(sync_done, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return;
    }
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
    close(sync_request);
    close(sync_done);
    sync_request = sync_done = -1;
    while (waitpid(filter_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    filter_pid = -1;
}

}  // namespace vorlant
