// Video clips for the vorlant program's tests, made with the ffmpeg
// program: H.264 test patterns, cuts by stream copy, and independent counts
// of a file's packets and decodable frames through ffprobe.
#ifndef VORLANT_TESTS_VORLANT_VIDEO_CLIPS_H
#define VORLANT_TESTS_VORLANT_VIDEO_CLIPS_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tooltest {

// True when ffmpeg and ffprobe are in PATH.
bool HaveFfmpeg();

// Runs a program of the ffmpeg package (name "ffmpeg" or "ffprobe") with
// args (argv[0] excluded) and returns its stdout. Throws std::runtime_error
// with its last stderr line when it fails.
std::string RunFfmpegProgram(const std::string& name, const std::vector<std::string>& args);

// Writes `frames` frames of ffmpeg's 64x48 test pattern at 24 fps as H.264
// to path (the extension picks the container), with three B-frames between
// references and a keyframe every 12 frames; open_gop lets the B-frames
// before a keyframe refer across it. Encoded on one thread, so the bytes
// are the same on every run.
void MakeH264Clip(const std::string& path, int frames, bool open_gop);

// Copies the packets of src from `seconds` on into dst without decoding,
// as a cut by stream copy does: the cut starts at the keyframe before, and
// an MP4 or MOV gets an edit list that hides the frames before `seconds`.
void CutByStreamCopy(const std::string& src, const std::string& dst, double seconds);

// The first video stream's packets, and the frames that decode from it.
std::int64_t CountPackets(const std::string& path);
std::int64_t CountDecodedFrames(const std::string& path);

// Writes a clip of `seconds` of the 64x48 test pattern at 24 fps in
// video_codec ("libx264", "ffv1"), with one audio stream at 48 kHz per
// entry of audio_codecs ("aac", "pcm_s16le", "libopus"): silent but for a
// 1 kHz beep of 0.1 s at beeps[i] seconds in stream i.
void MakeClipWithSound(const std::string& path, const std::string& video_codec,
                       const std::vector<std::string>& audio_codecs,
                       const std::vector<double>& beeps, double seconds);

// The codec names of a file's audio streams, in order.
std::vector<std::string> AudioCodecs(const std::string& path);

// Audio stream `index` of a file as ffmpeg decodes it: its length, and where
// its first loud sample is (negative when none), in seconds from its first
// sample.
struct Sound {
    double seconds = 0;
    double beep = -1;
};
Sound DecodeSound(const std::string& path, int index);

}  // namespace tooltest

#endif
