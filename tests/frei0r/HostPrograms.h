// Running the real host programs (ffmpeg, melt, gst-launch-1.0) and the
// vorlant tool on files in a scratch folder, for the plugin's tests.
#ifndef VORLANT_TESTS_FREI0R_HOST_PROGRAMS_H
#define VORLANT_TESTS_FREI0R_HOST_PROGRAMS_H

#include <cstdint>
#include <string>
#include <vector>

namespace frei0rtest {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct Run {
    int status = -1;  // exit code, or 128 + signal
    std::string err;  // what it printed on stderr
};

// The program's path found on PATH, or empty.
std::string FindProgram(const std::string& name);

// Runs argv (argv[0] looked up on PATH) with extra "NAME=value" environment
// entries (replacing same-named ones), stdin from /dev/null, stdout
// discarded, stderr kept.
Run RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace frei0rtest

#endif
