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

// rename within folder that, without overwrite, never replaces an existing
// file.
int RenameInFolder(int folder, const char* from, const char* to, bool overwrite) {
    if (overwrite) return renameat(folder, from, folder, to);
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: a hard link fails if the name
    // exists, which gives the same guarantee.
    if (linkat(folder, from, folder, to, 0) != 0) return -1;
    if (unlinkat(folder, from, 0) != 0) return -1;
    return 0;
}

CommitCalls commit_calls{::fsync, RenameInFolder};

// The last component of path, the name a file has in its folder.
std::string NameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// "/proc/self/fd/<folder>/<name>": a name that leads through the folder
// held open. Without /proc, the folder's own path.
std::string OpenPath(const OutputFolder& folder, const std::string& name) {
    const std::string through = "/proc/self/fd/" + std::to_string(folder.fd());
    struct stat st {};
    if (stat(through.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return through + "/" + name;
    return folder.path() + "/" + name;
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

OutputFolder::OutputFolder(std::string path) : path_(std::move(path)) {
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable_ = fd_ >= 0;
    // A write-only folder: held for its name alone.
    if (fd_ < 0 && errno == EACCES) fd_ = open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        throw OutputError(path_ + ": cannot open the output folder: " + Reason(errno));
    }
}

OutputFolder::~OutputFolder() { close(fd_); }

int OutputFolder::Sync() const {
    if (!readable_) return 0;
    // File systems that cannot sync a folder say EINVAL; that is no failure.
    if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

FolderLock::FolderLock(const std::string& folder)
    : folder_(std::make_shared<const OutputFolder>(folder)) {
    const int dir = folder_->fd();
    // The lock file is removed on release, so the file locked may have been
    // unlinked by its previous holder just before: lock, then check that the
    // name still leads to the file locked, else start again. Opened for
    // reading only and without blocking, so that a user's file of that name
    // is never changed, nor a FIFO waited on.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openat(dir, kFolderLockName,
                              O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) {
            throw OutputError(folder + ": cannot write in the output folder: " + Reason(errno));
        }
        struct stat held {};
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            throw OutputError(folder + "/" + kFolderLockName +
                              ": is not a regular file; the output folder cannot be locked");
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
        struct stat named {};
        if (fstatat(dir, kFolderLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        close(fd);
    }
    throw OutputError(folder + ": cannot lock the output folder: its lock file keeps changing");
}

void FolderLock::RemoveIfEmptyOnRelease(std::vector<std::string> folders) {
    made_.clear();
    for (std::string& path : folders) {
        FileId id;
        if (IdentifyFile(path, &id)) made_.emplace_back(std::move(path), id);
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        // Removed while still locked, so that nobody locks a file about to
        // go; a file that holds anything is not the lock's own and stays.
        struct stat held {};
        if (fstat(fd_, &held) == 0 && held.st_size == 0) {
            unlinkat(folder_->fd(), kFolderLockName, 0);
        }
        close(fd_);
    }
    // rmdir refuses a folder that holds anything, so only empty ones go;
    // and only while their names still lead to the folders made.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        FileId now;
        if (!IdentifyFile(it->first, &now) || !(now == it->second)) break;
        if (rmdir(it->first.c_str()) != 0) break;
    }
}

TempFile::TempFile(std::string final_path)
    : TempFile(std::make_shared<const OutputFolder>(FolderOf(final_path)), final_path) {}

TempFile::TempFile(std::shared_ptr<const OutputFolder> folder, std::string final_path)
    : folder_(std::move(folder)), final_path_(std::move(final_path)), final_name_(NameOf(final_path_)) {
    const int dir = folder_->fd();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = ".vorlant-" + std::to_string(getpid()) + "-" +
                                      std::to_string(temp_counter++) + ".tmp";
        const int fd = openat(dir, candidate.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            if (flock(fd, LOCK_EX | LOCK_NB) != 0 && !LocksUnsupported(errno)) {
                const int error = errno;
                close(fd);
                unlinkat(dir, candidate.c_str(), 0);
                throw OutputError(final_path_ + ": cannot lock a temporary file in " +
                                  folder_->path() + ": " + Reason(error));
            }
            fd_ = fd;
            temp_name_ = candidate;
            open_path_ = OpenPath(*folder_, temp_name_);
            return;
        }
        if (errno != EEXIST) {
            throw OutputError(folder_->path() + ": cannot write in the output folder: " +
                              Reason(errno));
        }
    }
    throw OutputError(final_path_ + ": cannot find a free temporary name in " + folder_->path());
}

TempFile::~TempFile() {
    if (committed_ || temp_name_.empty()) return;
    // Removed while still locked, so that a cleanup never races the removal.
    unlinkat(folder_->fd(), temp_name_.c_str(), 0);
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
    if (commit_calls.fsync(fd_) != 0) {
        throw OutputError(final_path_ + ": cannot write: " + Reason(errno));
    }
    // Closed before the rename: the lock ends here, but the folder's lock
    // keeps other runs' cleanups away until the name is final.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) {
        throw OutputError(final_path_ + ": cannot write: " + Reason(errno));
    }
    if (commit_calls.rename(folder_->fd(), temp_name_.c_str(), final_name_.c_str(), overwrite) !=
        0) {
        const int error = errno;
        if (error == EEXIST) {
            throw OutputError(final_path_ + ": exists (appeared during the render); not replaced");
        }
        throw OutputError(final_path_ + ": cannot move into place: " + Reason(error));
    }
    committed_ = true;
    if (const int error = folder_->Sync()) {
        throw OutputError(final_path_ + ": written, but its folder cannot be flushed to the disk: " +
                          Reason(error));
    }
}

CommitCalls& CommitCallsForTests() { return commit_calls; }

std::optional<pid_t> TempFileOwner(const std::string& file_name) {
    // ".vorlant-<pid>-<n>.tmp", both numbers as TempFile writes them.
    static const std::string kTag = ".vorlant-";
    static const std::string kEnd = ".tmp";
    if (file_name.size() < kTag.size() + 3 + kEnd.size() || file_name.rfind(kTag, 0) != 0 ||
        file_name.compare(file_name.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
        return std::nullopt;
    }
    const std::string numbers =
        file_name.substr(kTag.size(), file_name.size() - kTag.size() - kEnd.size());
    const std::size_t dash = numbers.find('-');
    auto canonical = [](const std::string& s) {
        return !s.empty() && s.size() <= 10 &&
               s.find_first_not_of("0123456789") == std::string::npos &&
               (s.size() == 1 || s[0] != '0');
    };
    if (dash == std::string::npos || !canonical(numbers.substr(0, dash)) ||
        !canonical(numbers.substr(dash + 1))) {
        return std::nullopt;
    }
    const long long pid = std::stoll(numbers.substr(0, dash));
    const long long n = std::stoll(numbers.substr(dash + 1));
    if (pid <= 0 || pid > INT_MAX || n > UINT_MAX) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace vorlant
