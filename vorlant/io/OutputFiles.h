// Safe writing of output files: each file is written under a temporary name
// in its final folder and renamed into place only when complete, so a failed
// or interrupted render never leaves a partial file under a final name.
// Without overwrite, the rename refuses to replace a file that appeared in
// the meantime.
#ifndef VORLANT_TOOL_IO_OUTPUT_FILES_H
#define VORLANT_TOOL_IO_OUTPUT_FILES_H

#include <sys/types.h>

#include <string>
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

// Makes folder (and its parents) when missing and checks that a file can be
// created in it. Throws OutputError naming the folder.
void PrepareOutputFolder(const std::string& folder);

// A temporary file reserved (created empty, exclusively) next to a final
// path: "<folder>/.<name>.vorlant-<pid>-<n>.tmp". It is removed when this
// object is destroyed, unless Commit() has renamed it into place.
class TempFile {
public:
    // Throws OutputError naming final_path when the file cannot be made.
    explicit TempFile(std::string final_path);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return temp_path_; }
    const std::string& final_path() const { return final_path_; }

    // Flushes the file to the disk and renames it to its final name.
    // Without overwrite an existing
    // final file is left alone and OutputError is thrown (the temporary file
    // is then removed).
    void Commit(bool overwrite);

private:
    std::string final_path_;
    std::string temp_path_;
    bool committed_ = false;
};

// True for the names TempFile makes, so tests and cleanups can spot them.
bool IsTempFileName(const std::string& file_name);

}  // namespace vorlant

#endif
