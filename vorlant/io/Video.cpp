/*
 * Decides what a video path may hold and checks the user's choices against it. The path's
 * lower-case extension drives everything: it tells whether a file counts as video and selects the
 * list of codecs its container takes. ChooseCodec combines that list with the options and either
 * returns a codec or throws a UsageError. Codec names and alpha support come from one constant
 * table, searched linearly in both directions. ParseColour stands apart and turns text into three
 * 8-bit channels.
 */
#include "vorlant/io/Video.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char gives for bytes above 127 where it is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}


// A whole number of at most 9 digits, or nothing (a colour's channels).
std::optional<std::int64_t> Digits(const std::string& text) {
    // The length limit and the digits-only test together keep std::stoll from throwing; signs and
    // spaces are refused too.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(text);
}

}  // namespace

std::string LowerExtension(const std::string& path) {
    // The standard library takes the part from the last dot, so "a.b.MP4" gives ".mp4", while a
    // file named just ".mp4" counts as having no extension and gives an empty string.
    return Lower(std::filesystem::path(path).extension().string());
}

bool IsVideoPath(const std::string& path) {
    const std::string ext = LowerExtension(path);
    for (const char* e : {".mp4", ".mov", ".mkv", ".webm", ".avi", ".m4v", ".mxf"}) {
        if (ext == e) return true;
    }
    return false;
}

bool IsWritableVideoPath(const std::string& path) {
    const std::string ext = LowerExtension(path);
    return ext == ".mp4" || ext == ".mov" || ext == ".mkv" || ext == ".webm";
}

namespace {

struct CodecEntry {
    VideoCodec codec;
    const char* name;
    bool alpha;
};

// Names must stay in lower case, since ParseCodec lowers its input before comparing. A codec
// missing from this table would be named "?" and count as having no alpha.
constexpr CodecEntry kCodecs[] = {
    {VideoCodec::kH264, "h264", false},         {VideoCodec::kH265, "h265", false},
    {VideoCodec::kProresHq, "prores-hq", false}, {VideoCodec::kProres4444, "prores-4444", true},
    {VideoCodec::kFfv1, "ffv1", true},          {VideoCodec::kVp9, "vp9", true},
};

// The codecs each container takes, its default first.
std::vector<VideoCodec> ContainerCodecs(const std::string& ext) {
    using C = VideoCodec;
    // Order matters: ChooseCodec takes the first entry when no codec is asked for, and its error
    // message lists the codecs in this order. An empty list marks a container that cannot be
    // written.
    if (ext == ".mp4") return {C::kH264, C::kH265, C::kVp9};
    if (ext == ".mov") return {C::kProres4444, C::kProresHq, C::kH264, C::kH265};
    if (ext == ".mkv") return {C::kFfv1, C::kH264, C::kH265, C::kProresHq, C::kProres4444, C::kVp9};
    if (ext == ".webm") return {C::kVp9};
    return {};
}

}  // namespace

const char* CodecName(VideoCodec codec) {
    for (const CodecEntry& e : kCodecs) {
        if (e.codec == codec) return e.name;
    }
    return "?";
}

std::optional<VideoCodec> ParseCodec(const std::string& name) {
    const std::string n = Lower(name);
    for (const CodecEntry& e : kCodecs) {
        if (n == e.name) return e.codec;
    }
    // Common aliases are accepted on input only; CodecName still gives the table's name, so "HEVC"
    // is reported back as "h265".
    if (n == "hevc" || n == "x265") return VideoCodec::kH265;
    if (n == "avc" || n == "x264") return VideoCodec::kH264;
    return std::nullopt;
}

bool CodecHasAlpha(VideoCodec codec) {
    for (const CodecEntry& e : kCodecs) {
        if (e.codec == codec) return e.alpha;
    }
    return false;
}

// The codec is settled before --crf and --quality are checked, so they are judged against the
// container's default when none was named. For instance, --crf with a .mov path and no codec
// throws, because the default there is ProRes 4444.
VideoCodec ChooseCodec(const std::string& path, const VideoOptions& options) {
    const std::string ext = LowerExtension(path);
    const std::vector<VideoCodec> codecs = ContainerCodecs(ext);
    if (codecs.empty()) {
        throw UsageError(path + ": cannot write this video format (use .mp4, .mov, .mkv or .webm)");
    }
    VideoCodec codec = codecs.front();
    if (options.codec) {
        if (std::find(codecs.begin(), codecs.end(), *options.codec) == codecs.end()) {
            std::string takes;
            for (const VideoCodec c : codecs) takes += std::string(takes.empty() ? "" : ", ") + CodecName(c);
            throw UsageError(path + ": a " + ext + " file cannot hold " +
                             CodecName(*options.codec) + " (it takes " + takes + ")");
        }
        codec = *options.codec;
    }
    const bool takes_crf =
        codec == VideoCodec::kH264 || codec == VideoCodec::kH265 || codec == VideoCodec::kVp9;
    const bool prores = codec == VideoCodec::kProresHq || codec == VideoCodec::kProres4444;
    if (options.crf) {
        // The limit of 51 is also set for codecs that take no --crf, but those are rejected before
        // it is used.
        const int most = codec == VideoCodec::kVp9 ? 63 : 51;
        if (!takes_crf) {
            throw UsageError(path + ": --crf is for h264, h265 and vp9, not " +
                             std::string(CodecName(codec)));
        }
        if (*options.crf < 0 || *options.crf > most) {
            throw UsageError(path + ": --crf for " + std::string(CodecName(codec)) +
                             " is 0 to " + std::to_string(most));
        }
    }
    if (options.quality) {
        if (!prores) {
            throw UsageError(path + ": --quality is for prores-hq and prores-4444, not " +
                             std::string(CodecName(codec)));
        }
        if (*options.quality < 1 || *options.quality > 31) {
            throw UsageError(path + ": --quality for ProRes is 1 (best) to 31");
        }
    }
    return codec;
}

std::optional<std::array<std::uint8_t, 3>> ParseColour(const std::string& text) {
    const std::string t = Lower(text);
    if (t == "black") return std::array<std::uint8_t, 3>{0, 0, 0};
    if (t == "white") return std::array<std::uint8_t, 3>{255, 255, 255};
    if (t == "grey" || t == "gray") return std::array<std::uint8_t, 3>{128, 128, 128};
    // The '#' is optional, so six bare digits are read as hex and not as a decimal: "123456" gives
    // 18, 52, 86.
    const std::string hex = !t.empty() && t[0] == '#' ? t.substr(1) : t;
    // Checking length and digits first means std::stoi below cannot throw. Text that fails here
    // falls through to the comma form.
    if (hex.size() == 6 && hex.find_first_not_of("0123456789abcdef") == std::string::npos) {
        std::array<std::uint8_t, 3> c{};
        for (int i = 0; i < 3; ++i) {
            c[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::stoi(hex.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16));
        }
        return c;
    }
    std::array<std::uint8_t, 3> c{};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = t.find(',', start);
        // The first two numbers must be followed by a comma and the third must not, so "1,2" fails
        // at the second number and "1,2,3,4" at the third.
        if ((i < 2) != (comma != std::string::npos)) return std::nullopt;
        const auto v = Digits(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!v || *v > 255) return std::nullopt;
        c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*v);
        // After the third number comma is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return c;
}

}  // namespace vorlant
