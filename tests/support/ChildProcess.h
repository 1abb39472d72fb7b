// Running a program from a test: its arguments and environment, stdin from
// /dev/null, and what it prints kept (through pipes, or stderr into a file
// for a program that is left running).
#ifndef VORLANT_TESTS_SUPPORT_CHILD_PROCESS_H
#define VORLANT_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace testproc {

// This process's environment with extra "NAME=value" entries, which
// replace the entries of the same names.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra);

struct Output {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv (argv[0] a path, or with search_path looked up on PATH) in
// folder cwd (empty: this one) with the environment given, stdout and
// stderr read to their ends, and waits for it. Throws std::runtime_error
// when it cannot be started.
Output RunCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& cwd = "", bool search_path = false);

// Starts argv as RunCaptured does, stdout to /dev/null and stderr into
// err_file, without waiting; returns its pid. Throws std::runtime_error
// when it cannot be started.
pid_t StartWithErrFile(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& err_file, bool search_path = false);

// Reads the two pipe ends (the child's stdout and stderr, whose write ends
// the caller has closed) to their ends, then waits for pid.
Output Collect(pid_t pid, int out_fd, int err_fd);

// Waits for pid: its exit code, or 128 + signal; -1 when it cannot be
// waited for.
int Wait(pid_t pid);

}  // namespace testproc

#endif
