// Another program run with an argument vector (posix_spawn, never a shell),
// so that file names reach it as single arguments whatever they contain.
//
// The child runs in its own process group, so a Ctrl-C at the terminal
// reaches only this program, which then stops its children itself. Its
// stderr is collected by a thread (the last few lines are kept for error
// messages); stdin and stdout are either pipes to this program or /dev/null.
#ifndef VORLANT_TOOL_IO_CHILD_PROCESS_H
#define VORLANT_TOOL_IO_CHILD_PROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlant {

// The full path of an executable found in $PATH, or nothing.
std::optional<std::string> FindProgram(const std::string& name);

class ChildProcess {
public:
    struct Pipes {
        bool to_stdin = false;     // this program writes the child's stdin
        bool from_stdout = false;  // this program reads the child's stdout
    };

    // Starts program (a full path) with argv (argv[0] included). Throws
    // std::runtime_error when it cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& argv, Pipes pipes);
    // Kills the child if it still runs, and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes all bytes to the child's stdin; false when the child has closed
    // it (exited).
    bool Write(const void* data, std::size_t size);
    void CloseStdin();

    // Reads up to size bytes from the child's stdout, stopping early only at
    // its end; returns the count read. Throws std::runtime_error on a read
    // error.
    std::size_t Read(void* data, std::size_t size);

    // Waits for the child to end: its exit code, or 128 + the signal that
    // ended it. Closes stdin first.
    int Wait();

    // Ends the child at once (SIGKILL) and waits for it.
    void Kill();

    // The last non-empty line the child wrote to stderr (after Wait).
    std::string LastErrorLine();

    // The last few kilobytes the child wrote to stderr (after Wait).
    std::string ErrorTail();

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    std::optional<int> status_;
    std::thread stderr_reader_;
    std::mutex mutex_;
    std::string stderr_tail_;
};

}  // namespace vorlant

#endif
