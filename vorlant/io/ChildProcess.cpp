/*
 * Starting a program ties its standard streams to pipes or /dev/null, and a background thread
 * drains stderr to its end, so that a talkative child does not stall on a full pipe. The owner
 * then feeds it with Write and CloseStdin, collects its output with Read and reaps it with Wait.
 * Wait stores the status, after which Wait and Kill return at once and the pid is not used again.
 * The collected stderr text is shared with the thread and touched only under mutex_; it is
 * complete once Wait has joined the thread.
 */
#include "vorlant/io/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace vorlant {
namespace {

constexpr std::size_t kKeptStderrBytes = 4096;

// Setting fd to -1 makes a second call do nothing; a stale number could by then belong to another
// open file.
void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Closes both ends of the pipes made so far, for the failure paths.
struct PipeSet {
    int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    ~PipeSet() {
        for (auto& pair : fds) {
            CloseFd(pair[0]);
            CloseFd(pair[1]);
        }
    }
};

}  // namespace

std::optional<std::string> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty() || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    std::string dirs = path;
    std::size_t start = 0;
    // Using <= lets the last entry, which has no colon after it, go through the same path; start
    // then becomes size + 1 and ends the loop. Empty entries, which a shell takes as the current
    // directory, are skipped.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            struct stat st {};
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& argv,
                           Pipes pipes) {
    PipeSet set;
    auto& in = set.fds[0];
    auto& out = set.fds[1];
    auto& err = set.fds[2];
    // O_CLOEXEC keeps this program's pipe ends out of the child: one that inherited the write end
    // of its own stdin would never see end of file there. The copies adddup2 makes below do not
    // carry the flag, so they survive the exec.
    if ((pipes.to_stdin && pipe2(in, O_CLOEXEC) != 0) ||
        (pipes.from_stdout && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes.to_stdin) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (pipes.from_stdout) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal ignored here would stay ignored across the exec, so these four go back to their
    // default action in the child.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    // SIGXFSZ stays ignored when this program ignores it, so that a child
    // writing past the file-size limit gets EFBIG and says so, as this
    // program does, instead of dying without a word.
    sigset_t none;
    // The child would otherwise inherit the calling thread's mask, and signals blocked here would
    // stay blocked there.
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETPGROUP);

    // The pointers borrow the strings of argv, which outlive the spawn; the null pointer marks the
    // end of the vector.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }

    // Taking this program's ends out of the set leaves the child's ends for its destructor to
    // close here. Without that, the stderr thread would hold a write end of its own pipe open and
    // never read end of file. Pipes not asked for stay -1.
    stdin_fd_ = std::exchange(in[1], -1);
    stdout_fd_ = std::exchange(out[0], -1);
    stderr_fd_ = std::exchange(err[0], -1);
    stderr_reader_ = std::thread([this] {
        char buffer[1024];
        for (;;) {
            const ssize_t n = read(stderr_fd_, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // The lock is taken after the read, so callers asking for the text do not wait while
            // the child is silent.
            std::lock_guard<std::mutex> lock(mutex_);
            stderr_tail_.append(buffer, static_cast<std::size_t>(n));
            // Trimming only past 8192 bytes, and then down to 4096, avoids shifting the string on
            // each read. The cut can fall inside a line.
            if (stderr_tail_.size() > 2 * kKeptStderrBytes) {
                stderr_tail_.erase(0, stderr_tail_.size() - kKeptStderrBytes);
            }
        }
    });
}

ChildProcess::~ChildProcess() {
    if (!status_) Kill();
    // The thread reads stderr_fd_, so it must have ended before that descriptor is closed.
    if (stderr_reader_.joinable()) stderr_reader_.join();
    CloseFd(stdin_fd_);
    CloseFd(stdout_fd_);
    CloseFd(stderr_fd_);
}

// A pipe may take only part of the data, so the loop goes on from where the last write stopped. A
// size of 0 gives true even when stdin is closed.
bool ChildProcess::Write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (stdin_fd_ < 0) return false;
        const ssize_t n = write(stdin_fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;  // EPIPE: the child has gone
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::CloseStdin() { CloseFd(stdin_fd_); }

// Returns 0 when stdout was not piped or Wait has closed it.
std::size_t ChildProcess::Read(void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size && stdout_fd_ >= 0) {
        const ssize_t n = read(stdout_fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot read from a child program: ") +
                                     std::strerror(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Closing stdin first lets a child that reads to end of file finish, and closing stdout stops one
// blocked on a full pipe from waiting forever; both must come before waitpid.
int ChildProcess::Wait() {
    if (status_) return *status_;
    CloseStdin();
    // The child may still be writing; nobody reads its stdout any more.
    CloseFd(stdout_fd_);
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) {
            raw = 0;
            break;
        }
    }
    // Exit code 3 gives 3; a child ended by SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    if (stderr_reader_.joinable()) stderr_reader_.join();
    return *status_;
}

void ChildProcess::Kill() {
    // Once reaped, the pid may belong to another process, so a stored status rules out the signal.
    if (status_ || pid_ < 0) return;
    kill(pid_, SIGKILL);
    Wait();
}

std::string ChildProcess::LastErrorLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t end = stderr_tail_.size();
    // Works back from the end: trailing blanks and line ends are dropped, then start moves to the
    // line's beginning. "a\nfoo \n\n" gives "foo". A carriage return also ends a line, so progress
    // text rewritten in place yields its latest state.
    while (end > 0) {
        while (end > 0 && (stderr_tail_[end - 1] == '\n' || stderr_tail_[end - 1] == '\r' ||
                           stderr_tail_[end - 1] == ' ')) {
            --end;
        }
        std::size_t start = end;
        while (start > 0 && stderr_tail_[start - 1] != '\n' && stderr_tail_[start - 1] != '\r') {
            --start;
        }
        if (end > start) return stderr_tail_.substr(start, end - start);
        end = start;
    }
    return {};
}

std::string ChildProcess::ErrorOutput() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stderr_tail_;
}

}  // namespace vorlant
