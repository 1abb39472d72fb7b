#include "vorlant/io/OutputFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

namespace fs = std::filesystem;

std::atomic<unsigned> temp_counter{0};

std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string Reason(int error) { return std::strerror(error); }

// Errors that mean "this file system has no advisory locks", not "locked".
bool LocksUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// rename that, without overwrite, never replaces an existing file.
int RenameInto(const std::string& from, const std::string& to, bool overwrite) {
    if (overwrite) return std::rename(from.c_str(), to.c_str());
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: a hard link fails if the name
    // exists, which gives the same guarantee.
    if (link(from.c_str(), to.c_str()) != 0) return -1;
    if (unlink(from.c_str()) != 0) return -1;
    return 0;
}

// The rename itself reaches the disk only with the folder's own fsync.
// File systems that cannot sync a folder say EINVAL; that is no failure.
int SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? 0 : errno;  // a write-only folder
    int error = 0;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

}  // namespace

bool IdentifyFile(const std::string& path, FileId* id) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    *id = FileId{st.st_dev, st.st_ino};
    return true;
}

std::vector<std::string> PrepareOutputFolder(const std::string& folder) {
    std::vector<std::string> made;
    std::error_code ec;
    for (fs::path missing = folder; !missing.empty() && !fs::exists(missing, ec);
         missing = missing.parent_path()) {
        made.insert(made.begin(), missing.string());
        if (missing == missing.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    if (ec) throw OutputError(folder + ": cannot create the output folder: " + ec.message());
    if (!fs::is_directory(folder, ec)) {
        throw OutputError(folder + ": the output folder is not a folder");
    }
    // Permission bits do not tell the whole story (read-only mounts, root):
    // try it.
    TempFile probe(folder + "/probe");
    return made;
}

void CheckOutputName(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    long limit = NAME_MAX;
    const std::string folder = FolderOf(path);
    errno = 0;
    const long asked = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (asked > 0) limit = asked;
    if (static_cast<long>(name.size()) > limit) {
        throw UsageError(path + ": the file name is " + std::to_string(name.size()) +
                         " bytes long; the output folder's file system takes at most " +
                         std::to_string(limit));
    }
}

FolderLock::FolderLock(const std::string& folder) : path_(folder + "/" + kFolderLockName) {
    // The lock file is removed on release, so the file locked may have been
    // unlinked by its previous holder just before: lock, then check that the
    // name still leads to the file locked, else start again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            throw OutputError(folder + ": cannot write in the output folder: " + Reason(errno));
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (LocksUnsupported(error)) return;
            if (error == EWOULDBLOCK) {
                throw OutputError(folder + ": another vorlant render is writing into this folder");
            }
            throw OutputError(folder + ": cannot lock the output folder: " + Reason(error));
        }
        struct stat held {}, named {};
        if (fstat(fd, &held) == 0 && stat(path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        close(fd);
    }
    throw OutputError(folder + ": cannot lock the output folder: its lock file keeps changing");
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        // Removed while still locked, so that nobody locks a file about to go.
        unlink(path_.c_str());
        close(fd_);
    }
    // rmdir refuses a folder that holds anything, so only empty ones go.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        if (rmdir(it->c_str()) != 0) break;
    }
}

TempFile::TempFile(std::string final_path) : final_path_(std::move(final_path)) {
    const std::string folder = FolderOf(final_path_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "/.vorlant-" + std::to_string(getpid()) + "-" +
                                      std::to_string(temp_counter++) + ".tmp";
        const int fd =
            open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            if (flock(fd, LOCK_EX | LOCK_NB) != 0 && !LocksUnsupported(errno)) {
                const int error = errno;
                close(fd);
                unlink(candidate.c_str());
                throw OutputError(final_path_ + ": cannot lock a temporary file in " + folder +
                                  ": " + Reason(error));
            }
            fd_ = fd;
            temp_path_ = candidate;
            return;
        }
        if (errno != EEXIST) {
            throw OutputError(folder + ": cannot write in the output folder: " + Reason(errno));
        }
    }
    throw OutputError(final_path_ + ": cannot find a free temporary name in " + folder);
}

TempFile::~TempFile() {
    if (committed_ || temp_path_.empty()) return;
    // Removed while still locked, so that a cleanup never races the removal.
    unlink(temp_path_.c_str());
    if (fd_ >= 0) close(fd_);
}

void TempFile::Write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = fd_ < 0 ? (errno = EBADF, -1) : write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OutputError(final_path_ + ": cannot write: " + Reason(errno));
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TempFile::Commit(bool overwrite) {
    // The data reaches the disk before the name does, so that even a power
    // failure cannot leave an empty or partial file under the final name.
    // Writers other than Write() (a child program) may have written the file
    // by name: the fsync covers what they wrote too, as it is the same file.
    if (fd_ < 0) throw OutputError(final_path_ + ": cannot write: the file is closed");
    if (fsync(fd_) != 0) {
        throw OutputError(final_path_ + ": cannot write: " + Reason(errno));
    }
    // Closed before the rename: the lock ends here, but the folder's lock
    // keeps other runs' cleanups away until the name is final.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) {
        throw OutputError(final_path_ + ": cannot write: " + Reason(errno));
    }
    if (RenameInto(temp_path_, final_path_, overwrite) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw OutputError(final_path_ + ": exists (appeared during the render); not replaced");
        }
        throw OutputError(final_path_ + ": cannot move into place: " + Reason(error));
    }
    committed_ = true;
    if (const int error = SyncFolder(FolderOf(final_path_))) {
        throw OutputError(final_path_ + ": written, but its folder cannot be flushed to the disk: " +
                          Reason(error));
    }
}

std::optional<pid_t> TempFileOwner(const std::string& file_name) {
    // "...vorlant-<digits>-<digits>.tmp", starting with a dot.
    static const std::string kTag = ".vorlant-";
    static const std::string kEnd = ".tmp";
    if (file_name.size() < kTag.size() + kEnd.size() + 3 || file_name[0] != '.' ||
        file_name.compare(file_name.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
        return std::nullopt;
    }
    const std::size_t tag = file_name.rfind(kTag);
    if (tag == std::string::npos) return std::nullopt;
    const std::string numbers =
        file_name.substr(tag + kTag.size(), file_name.size() - kEnd.size() - tag - kTag.size());
    const std::size_t dash = numbers.find('-');
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 10 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(numbers.substr(0, dash)) ||
        !digits(numbers.substr(dash + 1))) {
        return std::nullopt;
    }
    const long long pid = std::stoll(numbers.substr(0, dash));
    if (pid <= 0 || pid > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace vorlant
