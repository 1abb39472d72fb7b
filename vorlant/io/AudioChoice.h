// What becomes of each audio stream of an input video in an output
// container: copied packet for packet when the container takes its codec,
// else decoded and encoded again (AAC into .mp4 and .mov, Opus into .webm
// and .mkv) in the sample format, rate and bit rate chosen here, or left
// out when nothing can decode it. Also the one-line description of a
// stream that the tool prints.
#ifndef VORLANT_TOOL_IO_AUDIO_CHOICE_H
#define VORLANT_TOOL_IO_AUDIO_CHOICE_H

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <string>

struct AVCodec;
struct AVCodecParameters;
struct AVOutputFormat;

namespace vorlant {

// "aac, 48000 Hz, stereo": the codec, then the rate and the channel layout
// where the stream has them.
std::string DescribeAudio(const AVCodecParameters& par);

struct AudioChoice {
    enum class Way { kCopy, kEncode, kDrop };
    Way way = Way::kCopy;
    // kEncode: the decoder of the input's codec and the encoder for the
    // output's container (the libraries' own, never freed).
    const AVCodec* decoder = nullptr;
    const AVCodec* encoder = nullptr;
    // kEncode and kDrop: the line that says so, to be shown once the stream
    // is set up ("audio stream 1 (pcm_s16le) is encoded as AAC: a .mp4 file
    // cannot hold pcm_s16le"); empty for kCopy.
    std::string note;
};

// The choice for the input's audio stream `number` (from 1, among its audio
// streams) with parameters par, in an output of format `format` whose
// extension is ext (".mp4", lower case). Throws OutputError naming
// final_path when the stream has to be encoded and this FFmpeg lacks the
// encoder.
AudioChoice ChooseAudio(const AVCodecParameters& par, const AVOutputFormat& format,
                        const std::string& ext, int number, const std::string& final_path);

// The encoder's settings for audio of input_rate Hz (0 when unknown) in
// `channels` channels: the first of its sample formats, preferring floats;
// the input's rate when it takes it, else the nearest above (or its
// highest); 96 kb/s a channel, at most 512 kb/s.
struct AudioEncoding {
    AVSampleFormat sample_format = AV_SAMPLE_FMT_FLTP;
    int sample_rate = 48000;
    std::int64_t bit_rate = 0;
};
AudioEncoding AudioEncodingFor(const AVCodec& encoder, int input_rate, int channels);

}  // namespace vorlant

#endif
