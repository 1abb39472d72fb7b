#include "vorlant/io/AudioEncodedStream.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>

#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

// A channel layout that frees what it holds (a custom layout holds memory
// of its own) on every way out, a failure too.
struct OwnedLayout {
    AVChannelLayout value{};
    OwnedLayout() = default;
    ~OwnedLayout() { av_channel_layout_uninit(&value); }
    OwnedLayout(const OwnedLayout&) = delete;
    OwnedLayout& operator=(const OwnedLayout&) = delete;
};

// Empties f and gives it a buffer of n samples in the encoder's sample
// format, rate and channels. Returns 0 or the library's error.
int EncoderFrame(const AVCodecContext& encoder, int n, AVFrame& f) {
    av_frame_unref(&f);
    f.format = encoder.sample_fmt;
    f.sample_rate = encoder.sample_rate;
    f.nb_samples = n;
    int err = av_channel_layout_copy(&f.ch_layout, &encoder.ch_layout);
    if (err >= 0) err = av_frame_get_buffer(&f, 0);
    return err;
}

}  // namespace

AudioEncodedStream::AudioEncodedStream(const AudioFiles& files, AVStream* in, std::int64_t t0_us,
                                       const AudioChoice& choice)
    : AudioStream(files, in, t0_us) {
    decoder_.reset(avcodec_alloc_context3(choice.decoder));
    encoder_.reset(avcodec_alloc_context3(choice.encoder));
    decoded_.reset(av_frame_alloc());
    converted_.reset(av_frame_alloc());
    chunk_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!decoder_ || !encoder_ || !decoded_ || !converted_ || !chunk_ || !packet_) {
        throw OutputError(files.final_path + ": out of memory");
    }
    int err = avcodec_parameters_to_context(decoder_.get(), in->codecpar);
    decoder_->pkt_timebase = in->time_base;
    if (err >= 0) err = avcodec_open2(decoder_.get(), choice.decoder, nullptr);
    if (err < 0) files.FailInput("cannot open its audio decoder", err);

    // The decoder's channels; a count without a layout (as some containers
    // give) in the usual layout for that count.
    OwnedLayout owned;
    AVChannelLayout& layout = owned.value;
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder_->ch_layout.nb_channels <= 0) {
        const int channels = decoder_->ch_layout.nb_channels;
        av_channel_layout_default(&layout, channels > 0 ? channels : 2);
    } else {
        err = av_channel_layout_copy(&layout, &decoder_->ch_layout);
        if (err < 0) files.FailOutput("cannot encode its audio", err);
    }
    AVCodecContext* e = encoder_.get();
    const AudioEncoding encoding =
        AudioEncodingFor(*choice.encoder, decoder_->sample_rate, layout.nb_channels);
    e->sample_fmt = encoding.sample_format;
    e->sample_rate = encoding.sample_rate;
    err = av_channel_layout_copy(&e->ch_layout, &layout);
    if (err < 0) files.FailOutput("cannot encode its audio", err);
    e->time_base = AVRational{1, e->sample_rate};
    e->bit_rate = encoding.bit_rate;
    if (files.out->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    err = avcodec_open2(e, choice.encoder, nullptr);
    if (err < 0) files.FailOutput("cannot start the audio encoder", err);
    frame_size_ = e->frame_size > 0 ? e->frame_size : 1024;

    SwrContext* resampler = nullptr;
    err = swr_alloc_set_opts2(&resampler, &e->ch_layout, e->sample_fmt, e->sample_rate, &layout,
                              decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
    resampler_.reset(resampler);
    if (err >= 0) err = swr_init(resampler_.get());
    if (err < 0) files.FailOutput("cannot convert its audio", err);
    fifo_.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, frame_size_));
    if (fifo_ == nullptr) throw OutputError(files.final_path + ": out of memory");

    AddOutput([&](AVStream& out) {
        const int filled = avcodec_parameters_from_context(out.codecpar, e);
        out.time_base = e->time_base;
        return filled;
    });
}

void AudioEncodedStream::Take(AVPacket* p, std::int64_t, std::int64_t, std::int64_t) {
    Decode(p);
}

void AudioEncodedStream::WriteUntil(std::int64_t span_us) {
    Encode(SamplesTo(span_us), false);
}

void AudioEncodedStream::Finish(std::int64_t span_us) {
    Decode(nullptr);  // the decoder's last samples
    Place(nullptr);   // the resampler's
    Encode(SamplesTo(span_us), true);
    const int err = avcodec_send_frame(encoder_.get(), nullptr);
    if (err < 0 && err != AVERROR_EOF) files_.FailOutput("cannot encode its audio", err);
    Receive();
}

// The samples of the span up to span_us from its start, at the encoder's
// rate.
std::int64_t AudioEncodedStream::SamplesTo(std::int64_t span_us) const {
    return av_rescale(std::max<std::int64_t>(span_us, 0), encoder_->sample_rate, AV_TIME_BASE);
}

void AudioEncodedStream::Decode(const AVPacket* p) {
    int err = avcodec_send_packet(decoder_.get(), p);
    if (err < 0 && err != AVERROR_EOF) files_.FailInput("its audio cannot be decoded", err);
    for (;;) {
        err = avcodec_receive_frame(decoder_.get(), decoded_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) files_.FailInput("its audio cannot be decoded", err);
        if (decoded_->decode_error_flags != 0 || (decoded_->flags & AV_FRAME_FLAG_CORRUPT)) {
            files_.FailInput("its audio cannot be decoded", AVERROR_INVALIDDATA);
        }
        Place(decoded_.get());
        av_frame_unref(decoded_.get());
    }
}

// The decoded frame's samples into the FIFO, at their place in the span:
// those before it dropped, silence before audio that starts after it. A
// null frame drains the converter.
void AudioEncodedStream::Place(AVFrame* frame) {
    const int rate = encoder_->sample_rate;
    const AVSampleFormat format = encoder_->sample_fmt;
    if (!placed_ && frame != nullptr) {
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = frame->pts;
        if (pts == AV_NOPTS_VALUE) pts = t0_;
        position_ = av_rescale_q(pts - t0_, in_->time_base, AVRational{1, rate});
        placed_ = true;
        if (position_ > 0) {
            PlaceSilence(position_);
            position_ = 0;
        }
    }
    if (!placed_) return;  // a drain with nothing decoded before
    const int in_samples = frame != nullptr ? frame->nb_samples : 0;
    const int most = swr_get_out_samples(resampler_.get(), in_samples);
    if (most <= 0) return;
    AVFrame* c = converted_.get();
    const int err = EncoderFrame(*encoder_, most, *c);
    if (err < 0) files_.FailOutput("cannot encode its audio", err);
    const int n = swr_convert(resampler_.get(), c->extended_data, most,
                              frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                              in_samples);
    if (n < 0) files_.FailInput("cannot convert its audio", n);
    int skip = 0;
    if (position_ < 0) skip = static_cast<int>(std::min<std::int64_t>(-position_, n));
    position_ += n;
    if (n - skip <= 0) return;
    void* planes[AV_NUM_DATA_POINTERS] = {};
    const int bytes = av_get_bytes_per_sample(format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = encoder_->ch_layout.nb_channels;
    for (int p = 0; p < (planar ? channels : 1) && p < AV_NUM_DATA_POINTERS; ++p) {
        planes[p] = c->extended_data[p] + static_cast<std::ptrdiff_t>(skip) * bytes * (planar ? 1 : channels);
    }
    if (av_audio_fifo_write(fifo_.get(), planes, n - skip) != n - skip) {
        files_.FailOutput("cannot encode its audio", AVERROR(ENOMEM));
    }
}

// Puts samples of silence into the FIFO, a chunk at a time, and encodes
// between chunks what the span has asked for, so that however late the
// audio starts the FIFO holds little more than a chunk beyond that.
void AudioEncodedStream::PlaceSilence(std::int64_t samples) {
    constexpr std::int64_t kChunk = 1 << 16;
    const AVSampleFormat format = encoder_->sample_fmt;
    while (samples > 0) {
        const int n = static_cast<int>(std::min(samples, kChunk));
        AVFrame* f = chunk_.get();
        const int err = EncoderFrame(*encoder_, n, *f);
        if (err < 0) files_.FailOutput("cannot encode its audio", err);
        av_samples_set_silence(f->extended_data, 0, n, f->ch_layout.nb_channels, format);
        if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(f->extended_data), n) != n) {
            files_.FailOutput("cannot encode its audio", AVERROR(ENOMEM));
        }
        samples -= n;
        Encode(target_, false);
    }
}

// Encodes the FIFO's samples in the encoder's frames, up to `target`
// samples of the span; a last frame may be short when `last`.
void AudioEncodedStream::Encode(std::int64_t target, bool last) {
    target_ = std::max(target_, target);
    const bool variable = (encoder_->codec->capabilities &
                           (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME)) != 0;
    for (;;) {
        const std::int64_t room = target - encoded_;
        const int have = av_audio_fifo_size(fifo_.get());
        const int n = static_cast<int>(std::min<std::int64_t>({room, have, frame_size_}));
        if (n <= 0 || (n < frame_size_ && !last)) return;
        AVFrame* f = chunk_.get();
        int err = EncoderFrame(*encoder_, variable ? n : frame_size_, *f);
        if (err < 0) files_.FailOutput("cannot encode its audio", err);
        if (f->nb_samples > n) {
            av_samples_set_silence(f->extended_data, 0, f->nb_samples, f->ch_layout.nb_channels,
                                   static_cast<AVSampleFormat>(f->format));
        }
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data), n) != n) {
            files_.FailOutput("cannot encode its audio", AVERROR_BUG);
        }
        f->pts = encoded_;
        encoded_ += n;
        err = avcodec_send_frame(encoder_.get(), f);
        if (err < 0) files_.FailOutput("cannot encode its audio", err);
        Receive();
    }
}

// Writes the packets the encoder has ready.
void AudioEncodedStream::Receive() {
    for (;;) {
        const int err = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) files_.FailOutput("cannot encode its audio", err);
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, out_->time_base);
        packet_->stream_index = out_->index;
        files_.Write(packet_.get());
    }
}

}  // namespace vorlant
