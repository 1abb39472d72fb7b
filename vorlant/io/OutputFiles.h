// Safe writing of output files, the atomic-write idiom: each file is written
// under a temporary name in its final folder, every write, the fsync, the
// close and the rename are checked, and only a complete file is renamed into
// place; on any failure the temporary file is removed and an existing file
// under the final name is left as it was.
//
// Temporary names are short and fixed in form, ".vorlant-<pid>-<n>.tmp",
// whatever the final name, so any name the file system accepts can be an
// output. While a temporary file exists its maker holds an advisory lock
// (flock) on it; a later run removes those whose lock is free and whose
// process is gone (RemoveStaleTempFiles).
//
// A render holds its output folder open (OutputFolder) and a FolderLock on
// it for its whole length, so that two renders never write into the same
// folder at once, and every file is made, renamed and removed relative to
// the folder held: a folder renamed during the render keeps receiving the
// render's files, and a new folder made under the old name gets none.
#ifndef VORLANT_TOOL_IO_OUTPUT_FILES_H
#define VORLANT_TOOL_IO_OUTPUT_FILES_H

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlant {

// A file's identity (device and inode), for telling whether two paths name
// the same file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of an existing file; false when path does not exist.
bool IdentifyFile(const std::string& path, FileId* id);

// The name of the lock file a FolderLock keeps in its folder.
inline constexpr const char* kFolderLockName = ".vorlant.lock";

// Makes folder (and its parents) when missing and checks that a file can be
// created in it. Returns the folders it made, outermost first (empty when
// folder was there). Throws OutputError naming the folder.
std::vector<std::string> PrepareOutputFolder(const std::string& folder);

// Throws UsageError when path's last component is longer than the file
// system of its folder accepts (NAME_MAX, 255 bytes where it cannot be
// asked), before anything is made.
void CheckOutputName(const std::string& path);

// A folder held open for the files made in it. Throws OutputError naming
// the folder when it cannot be opened. A folder that can be written but not
// read (mode -wx) is held too; it cannot be flushed to the disk then.
class OutputFolder {
public:
    explicit OutputFolder(std::string path);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // The folder as it was named, for messages.
    const std::string& path() const { return path_; }
    // The descriptor files are made, renamed and removed relative to.
    int fd() const { return fd_; }

    // Flushes the folder's entries (new names, renames) to the disk: 0, or
    // the system's error. File systems that cannot flush a folder count as
    // done.
    int Sync() const;

private:
    std::string path_;
    int fd_ = -1;
    bool readable_ = false;
};

// An exclusive advisory lock on "<folder>/.vorlant.lock", held from
// construction to destruction; on release the lock file is removed, unless
// it holds anything (a file of the same name that is not the lock's own,
// which stays as it is). The folder must exist. Throws OutputError naming
// the folder when another process holds the lock ("another vorlant render
// is writing into this folder") or the lock file cannot be made. On a file
// system without advisory locks the object holds nothing (locked() is
// false).
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool locked() const { return fd_ >= 0; }

    // The folder, held open for as long as the lock and any file made in it.
    const std::shared_ptr<const OutputFolder>& folder() const { return folder_; }

    // Folders (outermost first) to remove on release if they are empty by
    // then: the ones this render made, so that a render that wrote nothing
    // leaves no folder behind. A folder holding anything stays, and so does
    // one that its name no longer leads to.
    void RemoveIfEmptyOnRelease(std::vector<std::string> folders);

private:
    std::shared_ptr<const OutputFolder> folder_;
    int fd_ = -1;
    std::vector<std::pair<std::string, FileId>> made_;
};

// Removes the temporary files in folder that an earlier run left behind. A
// file is removed only when all of these hold: its name is exactly of the
// form TempFile makes (".vorlant-<pid>-<n>.tmp", numbers without leading
// zeros); it is a regular file of this user with no other name (no hard
// link); its lock can be taken (on a file system without locks nothing is
// removed); and the process its name names is gone (no such process, or one
// started after the file was last written: the number was reused). Files of
// this process are kept. Call while holding the folder's FolderLock. Files
// that cannot be removed stay; this never fails.
void RemoveStaleTempFiles(const OutputFolder& folder);

// A temporary file reserved (created empty, exclusively, and locked) in the
// folder of a final path. It is removed when this object is destroyed,
// unless Commit() has renamed it into place. One thread at a time.
class TempFile {
public:
    // In folder, held open, under the last component of final_path (the
    // whole of which names the file in messages). Throws OutputError naming
    // final_path when the file cannot be made.
    TempFile(std::shared_ptr<const OutputFolder> folder, std::string final_path);
    // In the folder final_path names, opened for this file alone.
    explicit TempFile(std::string final_path);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // A path other writers (a video encoder) can open the temporary file
    // by. It leads through the folder held open, so it follows the folder
    // when that is renamed.
    const std::string& path() const { return open_path_; }
    const std::string& final_path() const { return final_path_; }

    // Appends size bytes. Throws OutputError naming the final path and the
    // system's reason ("out/frame_0003.png: cannot write: No space left on
    // device").
    void Write(const void* data, std::size_t size);

    // Flushes the file to the disk (fsync), closes it and renames it to its
    // final name; every step is checked. Without overwrite an existing final
    // file is left alone and OutputError is thrown. After a failure the
    // temporary file is removed when this object goes.
    void Commit(bool overwrite);

private:
    std::shared_ptr<const OutputFolder> folder_;
    std::string final_path_;
    std::string final_name_;  // in folder_
    std::string temp_name_;   // in folder_
    std::string open_path_;
    int fd_ = -1;
    bool committed_ = false;
};

// The system calls a commit makes, as tests can replace them to make one
// fail; each returns 0 or -1 with errno set, as the system's own.
struct CommitCalls {
    int (*fsync)(int fd);
    int (*rename)(int folder, const char* from, const char* to, bool overwrite);
};
CommitCalls& CommitCallsForTests();

// The process id in a temporary file's name, or nothing for any name that
// is not exactly of the form TempFile makes.
std::optional<pid_t> TempFileOwner(const std::string& file_name);

// True for the names TempFile makes, so tests and cleanups can spot them.
inline bool IsTempFileName(const std::string& file_name) {
    return TempFileOwner(file_name).has_value();
}

}  // namespace vorlant

#endif
