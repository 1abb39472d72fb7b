/*
 * Keeps the packets that touch the wanted span and shifts their timestamps so that the span's
 * start becomes zero, without decoding anything.
 */
#include "vorlant/io/AudioCopiedStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vorlant {

AudioCopiedStream::AudioCopiedStream(const AudioFiles& files, AVStream* in, std::int64_t t0_us)
    : AudioStream(files, in, t0_us), t0_us_(t0_us) {
    AddOutput([&](AVStream& out) {
        const int err = avcodec_parameters_copy(out.codecpar, in->codecpar);
        // The input container's tag may not be valid in the output's; zero lets the muxer pick its
        // own.
        out.codecpar->codec_tag = 0;
        out.time_base = in->time_base;
        return err;
    });
}

void AudioCopiedStream::Take(AVPacket* p, std::int64_t start_us, std::int64_t end_us,
                             std::int64_t copy_until_us) {
    // A packet without duration counts as in the span from its start on.
    const bool overlaps = end_us > t0_us_ || (end_us == start_us && start_us >= t0_us_);
    if (!overlaps || start_us >= copy_until_us) return;
    p->stream_index = out_->index;
    // t0_ is in the input's time base, so it comes off before the rescaling: at 1/48000 with a
    // start of 1 s, 49024 becomes 1024.
    if (p->pts != AV_NOPTS_VALUE) p->pts -= t0_;
    if (p->dts != AV_NOPTS_VALUE) p->dts -= t0_;
    av_packet_rescale_ts(p, in_->time_base, out_->time_base);
    p->pos = -1;
    files_.Write(p);
}

}  // namespace vorlant
