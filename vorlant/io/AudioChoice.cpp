#include "vorlant/io/AudioChoice.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>

#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

// The encoder for audio the output's container cannot take as it is.
const char* EncoderFor(const std::string& ext) {
    return ext == ".mp4" || ext == ".mov" ? "aac" : "libopus";
}

const char* EncoderLabel(const char* encoder) {
    return std::string(encoder) == "aac" ? "AAC" : "Opus";
}

// The first of the encoder's sample formats, preferring floats.
AVSampleFormat SampleFormatFor(const AVCodec& encoder) {
    if (encoder.sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = encoder.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
    }
    return encoder.sample_fmts[0];
}

// The input's rate when the encoder takes it, else the nearest above (or
// the highest).
int SampleRateFor(const AVCodec& encoder, int rate) {
    if (encoder.supported_samplerates == nullptr) return rate > 0 ? rate : 48000;
    int best = 0;
    int highest = 0;
    for (const int* r = encoder.supported_samplerates; *r != 0; ++r) {
        if (*r == rate) return rate;
        highest = std::max(highest, *r);
        if (*r > rate && (best == 0 || *r < best)) best = *r;
    }
    return best != 0 ? best : highest;
}

// True for the codecs that the MP4 and QuickTime muxers list as theirs
// (avformat_query_codec says yes) but refuse when the header is written:
// FLAC and TrueHD go into .mp4 only as experimental, and FLAC, TrueHD and
// Opus only into .mp4, never .mov. Such a stream is encoded again.
bool RefusedByMuxer(const std::string& ext, AVCodecID id) {
    const bool mp4_only = id == AV_CODEC_ID_FLAC || id == AV_CODEC_ID_TRUEHD || id == AV_CODEC_ID_OPUS;
    const bool experimental_in_mp4 = id == AV_CODEC_ID_FLAC || id == AV_CODEC_ID_TRUEHD;
    if (ext == ".mov") return mp4_only;
    if (ext == ".mp4") return experimental_in_mp4;
    return false;
}

}  // namespace

std::string DescribeAudio(const AVCodecParameters& par) {
    std::string text = avcodec_get_name(par.codec_id);
    if (par.sample_rate > 0) text += ", " + std::to_string(par.sample_rate) + " Hz";
    char layout[64] = {};
    if (par.ch_layout.nb_channels > 0 &&
        av_channel_layout_describe(&par.ch_layout, layout, sizeof(layout)) > 0) {
        text += std::string(", ") + layout;
    }
    return text;
}

AudioChoice ChooseAudio(const AVCodecParameters& par, const AVOutputFormat& format,
                        const std::string& ext, int number, const std::string& final_path) {
    AudioChoice choice;
    const AVCodecID id = par.codec_id;
    if (id != AV_CODEC_ID_NONE && avformat_query_codec(&format, id, FF_COMPLIANCE_NORMAL) == 1 &&
        !RefusedByMuxer(ext, id)) {
        return choice;
    }
    const std::string label =
        "audio stream " + std::to_string(number) + " (" + avcodec_get_name(id) + ")";
    const char* encoder_name = EncoderFor(ext);
    choice.decoder = avcodec_find_decoder(id);
    if (choice.decoder == nullptr) {
        choice.way = AudioChoice::Way::kDrop;
        choice.note = label + " is not written: a " + ext +
                      " file cannot hold it and there is no decoder for it";
        return choice;
    }
    choice.encoder = avcodec_find_encoder_by_name(encoder_name);
    if (choice.encoder == nullptr) {
        throw OutputError(final_path + ": this FFmpeg has no " + encoder_name +
                          " encoder for the audio");
    }
    choice.way = AudioChoice::Way::kEncode;
    choice.note = label + " is encoded as " + EncoderLabel(encoder_name) + ": a " + ext +
                  " file cannot hold " + avcodec_get_name(id);
    return choice;
}

AudioEncoding AudioEncodingFor(const AVCodec& encoder, int input_rate, int channels) {
    AudioEncoding encoding;
    encoding.sample_format = SampleFormatFor(encoder);
    encoding.sample_rate = SampleRateFor(encoder, input_rate);
    encoding.bit_rate = std::min<std::int64_t>(96000LL * channels, 512000);
    return encoding;
}

}  // namespace vorlant
