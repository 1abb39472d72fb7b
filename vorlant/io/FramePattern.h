// Numbered file names given as a printf-style pattern: "in/frame_%04d.png"
// (%d or %0Nd, N from 1 to 9; "%%" is a literal '%'). The pattern is parsed
// here and never handed to printf, so no other conversion can take effect.
// The number may appear only in the file name, not in the folders above it.
#ifndef VORLANT_TOOL_IO_FRAME_PATTERN_H
#define VORLANT_TOOL_IO_FRAME_PATTERN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlant {

class FramePattern {
public:
    // Parses text. Returns nothing when it holds no number conversion (a
    // plain file name, '%%' unescaped). Throws UsageError for a pattern with
    // an unknown or second conversion, or one in a folder name.
    static std::optional<FramePattern> Parse(const std::string& text);

    // A path without a frame number, with "%%" read as '%'.
    static std::string Literal(const std::string& text);

    const std::string& text() const { return text_; }

    // The folder holding the files ("." when the pattern has none).
    std::string Folder() const;

    // The path of file number n (n >= 0).
    std::string Path(std::int64_t n) const;

    // The number of a file name (without folder) that the pattern would
    // produce, or nothing.
    std::optional<std::int64_t> NumberOf(const std::string& file_name) const;

    // The numbers of the pattern's files present in its folder, ascending.
    // Throws InputError when the folder cannot be read.
    std::vector<std::int64_t> Scan() const;

private:
    std::string text_;
    std::string folder_;  // with a trailing '/', or empty
    std::string prefix_;  // file name before the number, '%%' resolved
    std::string suffix_;  // after it
    int width_ = 0;       // zero-padded width; 0 for plain %d
};

}  // namespace vorlant

#endif
