#include "tests/vorlant/VideoClips.h"

#include <stdexcept>

#include "vorlant/io/ChildProcess.h"

namespace tooltest {
namespace {

std::int64_t StreamCount(const std::string& path, const char* option, const char* entry) {
    const std::string text =
        RunFfmpegProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", option,
                                     "-show_entries", std::string("stream=") + entry, "-of",
                                     "csv=p=0", "file:" + path});
    return std::stoll(text);
}

}  // namespace

bool HaveFfmpeg() {
    return vorlant::FindProgram("ffmpeg").has_value() && vorlant::FindProgram("ffprobe").has_value();
}

std::string RunFfmpegProgram(const std::string& name, const std::vector<std::string>& args) {
    const auto program = vorlant::FindProgram(name);
    if (!program) throw std::runtime_error(name + " not found");
    std::vector<std::string> argv = {name};
    argv.insert(argv.end(), args.begin(), args.end());
    vorlant::ChildProcess process(*program, argv, {.to_stdin = false, .from_stdout = true});
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = process.Read(buffer, sizeof(buffer))) > 0;) out.append(buffer, n);
    if (process.Wait() != 0) {
        throw std::runtime_error(name + " failed: " + process.LastErrorLine());
    }
    return out;
}

void MakeH264Clip(const std::string& path, int frames, bool open_gop) {
    RunFfmpegProgram(
        "ffmpeg",
        {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=24",
         "-frames:v", std::to_string(frames), "-c:v", "libx264", "-threads", "1", "-bf", "3",
         "-x264-params",
         std::string("keyint=12:min-keyint=12:b-adapt=0:scenecut=0") +
             (open_gop ? ":open-gop=1" : ""),
         "-pix_fmt", "yuv420p", "file:" + path});
}

void CutByStreamCopy(const std::string& src, const std::string& dst, double seconds) {
    RunFfmpegProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", std::to_string(seconds),
                                "-i", "file:" + src, "-c", "copy", "file:" + dst});
}

std::int64_t CountPackets(const std::string& path) {
    return StreamCount(path, "-count_packets", "nb_read_packets");
}

std::int64_t CountDecodedFrames(const std::string& path) {
    return StreamCount(path, "-count_frames", "nb_read_frames");
}

}  // namespace tooltest
