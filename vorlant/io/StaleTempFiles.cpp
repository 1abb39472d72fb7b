// RemoveStaleTempFiles (OutputFiles.h): the cleanup of temporary files left
// by runs that were killed (SIGKILL, a second signal, a power failure).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "vorlant/io/OutputFiles.h"

namespace vorlant {
namespace {

// When process pid started, in seconds since the epoch, from /proc; nothing
// when it cannot be told.
std::optional<long long> ProcessStart(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) return std::nullopt;
    // The command name, in parentheses, may hold spaces: fields count from
    // the last ')'. The start time is field 22, the 20th after it.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    if (!fields) return std::nullopt;
    const long long ticks = std::stoll(field);

    std::ifstream system_stat("/proc/stat");
    long long boot = -1;
    while (std::getline(system_stat, line)) {
        if (line.rfind("btime ", 0) == 0) boot = std::stoll(line.substr(6));
    }
    const long per_second = sysconf(_SC_CLK_TCK);
    if (boot < 0 || per_second <= 0) return std::nullopt;
    return boot + ticks / per_second;
}

// True when the process that made a file last written at modified is gone:
// no process has its number, or the one that has it started later (the
// number was reused). A process that cannot be told apart counts as alive.
bool OwnerGone(pid_t pid, long long modified) {
    if (pid == getpid()) return false;
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    try {
        const std::optional<long long> start = ProcessStart(pid);
        // Two seconds of slack for the rounding of both clocks.
        return start && *start > modified + 2;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void RemoveStaleTempFiles(const OutputFolder& folder) {
    // The listing reads the folder held, through a descriptor of its own.
    const int list_fd = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    DIR* dir = fdopendir(list_fd);
    if (dir == nullptr) {
        close(list_fd);
        return;
    }
    const int dir_fd = folder.fd();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::optional<pid_t> owner = TempFileOwner(name);
        if (!owner) continue;
        struct stat st {};
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_nlink != 1 || st.st_uid != geteuid()) {
            continue;
        }
        if (!OwnerGone(*owner, static_cast<long long>(st.st_mtime))) continue;
        // A writer holds the lock for as long as the file is its own; a file
        // that cannot be locked is never taken for a stale one.
        const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat locked {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &locked) == 0 &&
            locked.st_dev == st.st_dev && locked.st_ino == st.st_ino) {
            unlinkat(dir_fd, name.c_str(), 0);
        }
        close(fd);
    }
    closedir(dir);
}

}  // namespace vorlant
