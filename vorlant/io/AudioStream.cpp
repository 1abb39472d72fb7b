/*
 * Common ground for the audio streams: failures become exceptions that name the input or output
 * file, packets go to one shared muxer, and the span's start is held in the input's time base.
 */
#include "vorlant/io/AudioStream.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "vorlant/io/LibAv.h"
#include "vorlant/run/Errors.h"

namespace vorlant {

void AudioFiles::FailInput(const std::string& what, int error) const {
    std::string said = LibAvSaid();
    // The error code's text is only a fallback here, whereas FailOutput gives both.
    if (said.empty()) said = " (" + LibAvErrorText(error) + ")";
    throw InputError(path + ": " + what + said);
}

void AudioFiles::FailOutput(const std::string& what, int error) const {
    throw OutputError(final_path + ": " + what + ": " + LibAvErrorText(error) + LibAvSaid());
}

void AudioFiles::Write(AVPacket* p) const {
    // The muxer takes over the packet's reference and leaves p blank, even on failure, so a caller
    // may reuse p but not expect its data.
    const int err = av_interleaved_write_frame(out, p);
    if (err < 0) FailOutput("cannot write its audio", err);
}

AudioStream::AudioStream(const AudioFiles& files, AVStream* in, std::int64_t t0_us)
    : files_(files), in_(in), t0_(av_rescale_q(t0_us, AV_TIME_BASE_Q, in->time_base)) {}

AVStream* AudioStream::NewOutput() {
    AVStream* out = avformat_new_stream(files_.out, nullptr);
    if (out == nullptr) throw OutputError(files_.final_path + ": out of memory");
    return out;
}

void AudioStream::TagOutput() {
    out_->disposition = in_->disposition;
    if (av_dict_copy(&out_->metadata, in_->metadata, 0) < 0) {
        throw OutputError(files_.final_path + ": out of memory");
    }
}

}  // namespace vorlant
