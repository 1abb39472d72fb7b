/*
 * Starts child programs with posix_spawn and turns their endings into one integer status.
 * RunCaptured makes two pipes, has Spawn start the program on their write ends, closes its own
 * copies of those ends and hands the read ends to Collect. Collect drains both pipes at the same
 * time and then reaps the child through Wait. StartWithErrFile goes through the same Spawn but
 * returns at once, so its caller owes the pid a later Wait.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testproc {
namespace {

// The result points into the strings themselves, so the vector passed in must outlive it and stay
// unchanged. The closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Takes over fd and closes it, so the caller must not. A read error other than EINTR ends the loop
// just as end of file does, keeping what was read so far.
void Drain(int fd, std::string* into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        into->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
}

// Spawns argv with the file actions given; throws naming argv[0].
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& env,
            posix_spawn_file_actions_t& actions, bool search_path) {
    std::vector<std::string> envv = MergedEnvironment(env);
    auto argp = Pointers(argv);
    auto envp = Pointers(envv);
    pid_t pid = -1;
    const int rc = search_path
                       ? posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data())
                       : posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    // Destroyed before rc is looked at, so success and failure both release it and callers must
    // not destroy it again.
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) throw std::runtime_error(argv[0] + ": cannot start: " + std::strerror(rc));
    return pid;
}

}  // namespace

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Whole names are compared: an extra "PATH=/x" drops the inherited "PATH=/bin" but keeps
        // "PATHEXT=a". An entry without '=' counts as all name.
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            return x.substr(0, x.find('=')) == name;
        });
        if (!replaced) merged.push_back(entry);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

Output RunCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& cwd, bool search_path) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the copies dup2 makes on
    // 1 and 2 do not carry the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    try {
        pid = Spawn(argv, env, actions, search_path);
    } catch (...) {
        for (const int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        throw;
    }
    // While this process still held a write end, the reads in Collect would never see end of file.
    close(out[1]);
    close(err[1]);
    return Collect(pid, out[0], err[0]);
}

pid_t StartWithErrFile(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& err_file, bool search_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return Spawn(argv, env, actions, search_path);
}

Output Collect(pid_t pid, int out_fd, int err_fd) {
    Output output;
    // Reading one pipe after the other could deadlock: a child blocked on a full stderr pipe would
    // never finish its stdout. Each thread appends to its own string, so no lock is needed.
    std::thread err_reader([&] { Drain(err_fd, &output.err); });
    Drain(out_fd, &output.out);
    err_reader.join();
    output.status = Wait(pid);
    return output;
}

int Wait(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // exit(3) gives 3, and death by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
}

}  // namespace testproc
