/*
 * Builds small test clips and measures files by running ffmpeg and ffprobe as child processes. The
 * other helpers put together an argument list and hand it to RunFfmpegProgram, which collects the
 * program's stdout and turns a failure into an exception. The makers leave a file at the given
 * path, while the probes parse the returned text or raw samples. No state is kept between calls,
 * so the files on disk are the one link between making a clip and measuring it.
 */
#include "tests/vorlant/VideoClips.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "vorlant/io/ChildProcess.h"

namespace tooltest {
namespace {

// The option makes ffprobe count while reading the file, and csv=p=0 strips the section name so
// that the output starts with the bare number. stoll ignores the newline after it, and throws when
// there is no number, as for a file without a video stream.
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
    // Reads to the end of the output before waiting: a child that fills the pipe would block for
    // good if nobody emptied it.
    for (std::size_t n; (n = process.Read(buffer, sizeof(buffer))) > 0;) out.append(buffer, n);
    if (process.Wait() != 0) {
        throw std::runtime_error(name + " failed: " + process.LastErrorLine());
    }
    return out;
}

// b-adapt=0 stops x264 from choosing fewer B-frames by content, and scenecut=0 with equal keyint
// and min-keyint stops it from placing extra keyframes. Tests can therefore work out frame
// positions: a closed-GOP clip of 30 frames has keyframes at 0, 12 and 24.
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

// -ss stands before -i, so it seeks in the input instead of reading and dropping packets. In a
// clip from MakeH264Clip, 0.75 s is frame 18 and the copy starts at the keyframe at frame 12.
void CutByStreamCopy(const std::string& src, const std::string& dst, double seconds) {
    RunFfmpegProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", std::to_string(seconds),
                                "-i", "file:" + src, "-c", "copy", "file:" + dst});
}

std::int64_t CountPackets(const std::string& path) {
    return StreamCount(path, "-count_packets", "nb_read_packets");
}

// Decodes the stream, so the result can be below CountPackets when some packets give no picture.
std::int64_t CountDecodedFrames(const std::string& path) {
    return StreamCount(path, "-count_frames", "nb_read_frames");
}

// beeps needs at least as many entries as audio_codecs, since it is indexed without a check. The
// test pattern is input 0, so sound i is input i + 1.
void MakeClipWithSound(const std::string& path, const std::string& video_codec,
                       const std::vector<std::string>& audio_codecs,
                       const std::vector<double>& beeps, double seconds) {
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=64x48:rate=24"};
    for (std::size_t i = 0; i < audio_codecs.size(); ++i) {
        std::ostringstream source;
        // The single quotes keep the commas inside the expression from ending the filter. The 0.8
        // amplitude is well above the 0.3 that DecodeSound takes as loud.
        source << "aevalsrc='if(between(t," << beeps[i] << "," << beeps[i] + 0.1
               << "),0.8*sin(2*PI*1000*t),0)':s=48000:d=" << seconds;
        args.insert(args.end(), {"-f", "lavfi", "-i", source.str()});
    }
    args.insert(args.end(), {"-map", "0:v"});
    // Maps each sound by hand, because ffmpeg would otherwise pick a single audio stream.
    for (std::size_t i = 0; i < audio_codecs.size(); ++i) {
        args.insert(args.end(), {"-map", std::to_string(i + 1) + ":a"});
    }
    args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", video_codec, "-threads", "1"});
    if (video_codec == "libx264") args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    for (std::size_t i = 0; i < audio_codecs.size(); ++i) {
        args.insert(args.end(), {"-c:a:" + std::to_string(i), audio_codecs[i]});
    }
    args.push_back("file:" + path);
    RunFfmpegProgram("ffmpeg", args);
}

std::vector<std::string> AudioCodecs(const std::string& path) {
    const std::string text = RunFfmpegProgram(
        "ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_name",
                    "-of", "csv=p=0", "file:" + path});
    std::vector<std::string> codecs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) codecs.push_back(line);
    }
    return codecs;
}

// Decodes to mono floats at 48 kHz whatever the stream's own format, so a sample's index divided
// by 48000 is its time in seconds.
Sound DecodeSound(const std::string& path, int index) {
    const std::string raw = RunFfmpegProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + path, "-map",
                   "0:a:" + std::to_string(index), "-ac", "1", "-ar", "48000", "-f", "f32le",
                   "pipe:1"});
    Sound sound;
    const std::size_t samples = raw.size() / sizeof(float);
    sound.seconds = static_cast<double>(samples) / 48000.0;
    for (std::size_t i = 0; i < samples; ++i) {
        float v = 0;
        std::memcpy(&v, raw.data() + i * sizeof(float), sizeof(float));
        // For an uncompressed beep the sine passes 0.3 at its sample 3 (0.8 * sin 22.5° is about
        // 0.306), so beep lies 3/48000 s after the true start.
        if (std::fabs(v) > 0.3f) {
            sound.beep = static_cast<double>(i) / 48000.0;
            break;
        }
    }
    return sound;
}

}  // namespace tooltest
