/*
 * Starts programs as child processes and moves bytes between files and memory. A run makes its own
 * scratch folder for the child's stderr, waits, then reads that log back before the folder is
 * deleted. A program that cannot be started is reported through the status, while failed system
 * calls throw.
 */
#include "tests/frei0r/HostPrograms.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/ChildProcess.h"

namespace frei0rtest {

namespace fs = std::filesystem;

Scratch::Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vorlant-frei0r-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
}

Scratch::~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    fs::remove_all(path_, ignored);
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // With <=, a trailing colon still yields a last empty entry, which means the current folder:
    // "/a:" tries /a/name, then ./name.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

Run RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Scratch logs;
    const std::string err_path = logs / "stderr";
    Run run;
    pid_t pid = -1;
    try {
        pid = testproc::StartWithErrFile(argv, env, err_path, true);
    } catch (const std::runtime_error& e) {
        // 127 is the shell's status for a command not found.
        run.status = 127;
        run.err = e.what();
        return run;
    }
    run.status = testproc::Wait(pid);
    if (run.status < 0) throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
    const std::vector<std::uint8_t> err = ReadBytes(err_path);
    run.err.assign(err.begin(), err.end());
    return run;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error(path + ": cannot write");
}

}  // namespace frei0rtest
