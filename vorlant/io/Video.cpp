#include "vorlant/io/Video.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>
#include <vector>

#include "vorlant/cli/Errors.h"
#include "vorlant/io/FfmpegMessages.h"

namespace vorlant {
namespace {

std::string Extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::string FileUrl(const std::string& path) { return "file:" + path; }

// What ffmpeg said about a failure, for an error line.
std::string Said(ChildProcess& process, const char* name = "ffmpeg") {
    const std::string reason = FfmpegReason(process.ErrorOutput());
    return reason.empty() ? std::string() : " (" + std::string(name) + ": " + reason + ")";
}

// Longest line of ffprobe's output taken in.
constexpr std::size_t kMaxProbeLine = 64 * 1024;

// The fields of one line of ffprobe's compact output: "section|key=value|...".
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return fields;
}

// A side in pixels, or 0 when the text is not one.
int ParseSide(const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoi(text);
}

// The system's reason for a failed write when a child program's messages
// name one (ffmpeg prints strerror's text: "Error writing trailer of ...:
// No space left on device"); empty when they do not.
std::string WriteFailureIn(const std::string& messages) {
    for (const int error : {ENOSPC, EFBIG, EDQUOT, EIO, EROFS, EACCES, EPERM}) {
        const std::string reason = std::strerror(error);
        if (messages.find(reason) != std::string::npos) return reason;
    }
    return {};
}

// "24000/1001" or "24/1".
bool ParseRate(const std::string& text, Rate& rate) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    try {
        rate.num = std::stoll(text.substr(0, slash));
        rate.den = std::stoll(text.substr(slash + 1));
    } catch (const std::exception&) {
        return false;
    }
    return rate.num > 0 && rate.den > 0;
}

// More than 8 bits per channel, judged from the pixel format's name
// (yuv420p10le, rgb48be, gray16le, rgba64le, ...).
bool IsDeepFormat(const std::string& pix_fmt) {
    static const std::regex deep("(p(9|10|12|14|16)|48|64|16)(le|be)$|^(rgb|bgr)(48|64)");
    return std::regex_search(pix_fmt, deep);
}

}  // namespace

bool IsVideoPath(const std::string& path) {
    const std::string ext = Extension(path);
    for (const char* e : {".mp4", ".mov", ".mkv", ".webm", ".avi", ".m4v", ".mxf"}) {
        if (ext == e) return true;
    }
    return false;
}

bool IsWritableVideoPath(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == ".mp4" || ext == ".mov" || ext == ".mkv";
}

std::string FfmpegProgram(const char* name, bool for_output) {
    if (auto found = FindProgram(name)) return *found;
    const std::string message = std::string(name) +
                                " not found in PATH; video needs the ffmpeg program "
                                "(Debian: apt-get install ffmpeg)";
    if (for_output) throw OutputError(message);
    throw InputError(message);
}

VideoInfo ProbeVideo(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw InputError(path + ": no such file");
    // One line per packet ("packet|flags=K_", D marking a packet decoded
    // only to build later frames), then one for the stream. Read as it
    // comes: a long video has millions of packets.
    ChildProcess probe(FfmpegProgram("ffprobe", false),
                       {"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-select_streams",
                        "v:0", "-show_entries",
                        "stream=width,height,pix_fmt,r_frame_rate,avg_frame_rate:packet=flags",
                        "-of", "compact", FileUrl(path)},
                       {.to_stdin = false, .from_stdout = true});
    VideoInfo info;
    bool have_stream = false;
    bool overlong = false;
    std::string line;
    auto take_line = [&] {
        const std::vector<std::string> fields = SplitFields(line);
        line.clear();
        if (fields.empty()) return;
        if (fields[0] == "packet") {
            for (std::size_t i = 1; i < fields.size(); ++i) {
                if (fields[i].rfind("flags=", 0) == 0 &&
                    fields[i].find('D') == std::string::npos) {
                    ++info.frames;
                }
            }
        } else if (fields[0] == "stream" && !have_stream) {
            have_stream = true;
            std::string avg, real;
            for (std::size_t i = 1; i < fields.size(); ++i) {
                const std::string& f = fields[i];
                const std::size_t eq = f.find('=');
                if (eq == std::string::npos) continue;
                const std::string key = f.substr(0, eq);
                const std::string value = f.substr(eq + 1);
                if (key == "width") info.width = ParseSide(value);
                if (key == "height") info.height = ParseSide(value);
                if (key == "pix_fmt") info.deep = IsDeepFormat(value);
                if (key == "avg_frame_rate") avg = value;
                if (key == "r_frame_rate") real = value;
            }
            if (!ParseRate(avg, info.rate) && !ParseRate(real, info.rate)) info.rate = Rate{};
        }
    };
    char buffer[8192];
    try {
        for (std::size_t n; (n = probe.Read(buffer, sizeof(buffer))) > 0;) {
            for (std::size_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    take_line();
                } else if (line.size() < kMaxProbeLine) {
                    line += buffer[i];
                } else {
                    overlong = true;
                }
            }
        }
        take_line();
    } catch (const std::runtime_error& e) {
        throw InputError(path + ": " + e.what());
    }
    const int status = probe.Wait();
    if (status != 0) throw InputError(path + ": not a readable video" + Said(probe));
    if (overlong) throw InputError(path + ": ffprobe gave no usable stream description");
    if (!have_stream) throw InputError(path + ": no video stream");
    if (info.width <= 0 || info.height <= 0 || info.frames <= 0) {
        throw InputError(path + ": no decodable video frames");
    }
    return info;
}

VideoReader::VideoReader(const std::string& path, const VideoInfo& info, bool sixteen_bits)
    : path_(path), info_(info), bits_(sixteen_bits ? 16 : 8) {
    process_ = std::make_unique<ChildProcess>(
        FfmpegProgram("ffmpeg", false),
        std::vector<std::string>{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                 "-xerror", "-protocol_whitelist", "file", "-i", FileUrl(path),
                                 "-map", "0:v:0", "-an", "-sn", "-dn", "-fps_mode", "passthrough",
                                 "-f", "rawvideo", "-pix_fmt", sixteen_bits ? "rgba64le" : "rgba",
                                 "pipe:1"},
        ChildProcess::Pipes{.to_stdin = false, .from_stdout = true});
}

bool VideoReader::ReadNext(SampleImage& image) {
    image.width = info_.width;
    image.height = info_.height;
    image.channels = 4;
    image.bits = bits_;
    image.bytes.resize(image.SampleCount() * static_cast<std::size_t>(bits_ / 8));
    std::size_t got = 0;
    try {
        got = process_->Read(image.bytes.data(), image.bytes.size());
    } catch (const std::runtime_error& e) {
        throw InputError(path_ + ": frame " + std::to_string(next_) + ": " + e.what());
    }
    if (got == image.bytes.size()) {
        ++next_;
        return true;
    }
    const int status = process_->Wait();
    if (got == 0 && status == 0) return false;
    throw InputError(path_ + ": frame " + std::to_string(next_) + ": the video cannot be decoded" +
                     Said(*process_));
}

VideoWriter::VideoWriter(const std::string& path, const std::string& final_path, int width,
                         int height, int bits, Rate rate)
    : path_(path), final_path_(final_path) {
    const std::string ext = Extension(final_path);
    flatten_ = ext == ".mp4";
    const char* in_format = flatten_ ? (bits == 8 ? "rgb24" : "rgb48le")
                                     : (bits == 8 ? "rgba" : "rgba64le");
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-f", "rawvideo", "-pix_fmt", in_format, "-s",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate",
                                     std::to_string(rate.num) + "/" + std::to_string(rate.den),
                                     "-i", "pipe:0"};
    if (ext == ".mp4") {
        // H.264 in 4:2:0 needs even sides: pad by one black row or column.
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
                                 "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                                 "-movflags", "+faststart", "-f", "mp4"});
    } else if (ext == ".mov") {
        args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
                                 "yuva444p10le", "-f", "mov"});
    } else if (ext == ".mkv") {
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-pix_fmt",
                                 bits == 8 ? "bgra" : "rgba64le", "-f", "matroska"});
    } else {
        throw OutputError(final_path + ": cannot write this video format (use .mp4, .mov or .mkv)");
    }
    // The temporary file was made empty beforehand to reserve its name.
    args.insert(args.end(), {"-y", FileUrl(path)});
    try {
        process_ = std::make_unique<ChildProcess>(
            FfmpegProgram("ffmpeg", true), args,
            ChildProcess::Pipes{.to_stdin = true, .from_stdout = false});
    } catch (const OutputError&) {
        throw;
    } catch (const std::exception& e) {
        throw OutputError(final_path + ": " + e.what());
    }
}

void VideoWriter::Write(const SampleImage& rgba) {
    const void* data = rgba.bytes.data();
    std::size_t size = rgba.bytes.size();
    if (flatten_) {
        // Straight alpha onto black: each colour times its alpha, rounded.
        const std::size_t pixels = static_cast<std::size_t>(rgba.width) *
                                   static_cast<std::size_t>(rgba.height);
        const std::size_t sample = rgba.bits == 8 ? 1 : 2;
        scratch_.resize(pixels * 3 * sample);
        for (std::size_t p = 0; p < pixels; ++p) {
            if (sample == 1) {
                const std::uint32_t a = rgba.bytes[p * 4 + 3];
                for (std::size_t c = 0; c < 3; ++c) {
                    scratch_[p * 3 + c] = static_cast<std::uint8_t>(
                        (rgba.bytes[p * 4 + c] * a * 2u + 255u) / 510u);
                }
            } else {
                std::uint16_t px[4];
                std::memcpy(px, rgba.bytes.data() + p * 8, sizeof(px));
                for (std::size_t c = 0; c < 3; ++c) {
                    const auto v = static_cast<std::uint16_t>(
                        (std::uint64_t{px[c]} * px[3] * 2u + 65535u) / 131070u);
                    std::memcpy(scratch_.data() + (p * 3 + c) * 2, &v, 2);
                }
            }
        }
        data = scratch_.data();
        size = scratch_.size();
    }
    if (!process_->Write(data, size)) {
        process_->Wait();
        const std::string reason = WriteFailureIn(process_->ErrorOutput());
        if (!reason.empty()) {
            throw OutputError(final_path_ + ": cannot write: " + reason + Said(*process_));
        }
        throw OutputError(final_path_ + ": ffmpeg stopped taking frames" + Said(*process_));
    }
    ++sent_;
}

void VideoWriter::Finish() {
    process_->CloseStdin();
    const int status = process_->Wait();
    // ffmpeg may end with status 0 after failing to write the file's end
    // (the MP4 muxer does): its messages are checked as well.
    const std::string reason = WriteFailureIn(process_->ErrorOutput());
    if (!reason.empty()) {
        throw OutputError(final_path_ + ": cannot write: " + reason + Said(*process_));
    }
    if (status != 0) {
        throw OutputError(final_path_ + ": ffmpeg failed to write the video (status " +
                          std::to_string(status) + ")" + Said(*process_));
    }
    CheckWritten();
}

void VideoWriter::CheckWritten() {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) {
        throw OutputError(final_path_ + ": ffmpeg left no file: " + std::strerror(errno));
    }
    if (st.st_size == 0) {
        throw OutputError(final_path_ + ": ffmpeg wrote nothing, although it reported success");
    }
    // Decoding every frame is the one check that the file is whole; on
    // every core, as the render is over.
    ChildProcess probe(FfmpegProgram("ffprobe", true),
                       {"ffprobe", "-v", "error", "-threads", "0", "-protocol_whitelist", "file",
                        "-select_streams",
                        "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of",
                        "default=noprint_wrappers=1:nokey=1", FileUrl(path_)},
                       {.to_stdin = false, .from_stdout = true});
    std::string text;
    char buffer[256];
    for (std::size_t n; (n = probe.Read(buffer, sizeof(buffer))) > 0;) {
        if (text.size() < 4096) text.append(buffer, n);
    }
    const int status = probe.Wait();
    std::int64_t decoded = -1;
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && digits <= 18 &&
        text.find_first_not_of("\r\n", digits) == std::string::npos) {
        decoded = std::stoll(text.substr(0, digits));
    }
    if (status != 0 || decoded < 0) {
        throw OutputError(final_path_ + ": the video ffmpeg wrote does not decode" +
                          Said(probe, "ffprobe"));
    }
    if (decoded != sent_) {
        throw OutputError(final_path_ + ": the video ffmpeg wrote holds " + std::to_string(decoded) +
                          " frames of the " + std::to_string(sent_) + " sent");
    }
}

void VideoWriter::Abort() { process_->Kill(); }

}  // namespace vorlant
