#include "vorlant/io/OutputFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vorlant/cli/Errors.h"

namespace vorlant {
namespace {

namespace fs = std::filesystem;

std::atomic<unsigned> temp_counter{0};

std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// rename that, without overwrite, never replaces an existing file.
int RenameInto(const std::string& from, const std::string& to, bool overwrite) {
    if (overwrite) return std::rename(from.c_str(), to.c_str());
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: a hard link fails if the name
    // exists, which gives the same guarantee.
    if (link(from.c_str(), to.c_str()) != 0) return -1;
    unlink(from.c_str());
    return 0;
}

}  // namespace

bool IdentifyFile(const std::string& path, FileId* id) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    *id = FileId{st.st_dev, st.st_ino};
    return true;
}

void PrepareOutputFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw OutputError(folder + ": cannot create the output folder: " + ec.message());
    if (!fs::is_directory(folder, ec)) {
        throw OutputError(folder + ": the output folder is not a folder");
    }
    // Permission bits do not tell the whole story (read-only mounts, root):
    // try it.
    TempFile probe(folder + "/.vorlant-write-check");
}

TempFile::TempFile(std::string final_path) : final_path_(std::move(final_path)) {
    const std::string folder = FolderOf(final_path_);
    const std::string name = fs::path(final_path_).filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "/." + name + ".vorlant-" +
                                      std::to_string(getpid()) + "-" +
                                      std::to_string(temp_counter++) + ".tmp";
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            temp_path_ = candidate;
            return;
        }
        if (errno != EEXIST) {
            throw OutputError(final_path_ + ": cannot write in " + folder + ": " +
                              std::strerror(errno));
        }
    }
    throw OutputError(final_path_ + ": cannot find a free temporary name in " + folder);
}

TempFile::~TempFile() {
    if (!committed_ && !temp_path_.empty()) unlink(temp_path_.c_str());
}

void TempFile::Commit(bool overwrite) {
    // The data reaches the disk before the name does, so that even a power
    // failure cannot leave an empty or partial file under the final name.
    const int fd = open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) close(fd);
        throw OutputError(final_path_ + ": cannot write: " + std::strerror(error));
    }
    close(fd);
    if (RenameInto(temp_path_, final_path_, overwrite) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw OutputError(final_path_ + ": exists (appeared during the render); not replaced");
        }
        throw OutputError(final_path_ + ": cannot move into place: " + std::strerror(error));
    }
    committed_ = true;
}

bool IsTempFileName(const std::string& file_name) {
    return file_name.size() > 4 && file_name[0] == '.' &&
           file_name.find(".vorlant-") != std::string::npos &&
           file_name.compare(file_name.size() - 4, 4, ".tmp") == 0;
}

}  // namespace vorlant
