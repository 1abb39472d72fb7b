#include "vorlant/io/VideoAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

#include "vorlant/io/LibAv.h"
#include "vorlant/io/LibAvHandles.h"
#include "vorlant/io/VideoOpener.h"
#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

// Decoders may hand over a packet's samples only with later packets: the
// input is read this far past the span's end before the decoders are
// drained.
constexpr std::int64_t kReadPastEnd = AV_TIME_BASE / 2;

std::string Describe(const AVCodecParameters* par) {
    std::string text = avcodec_get_name(par->codec_id);
    if (par->sample_rate > 0) text += ", " + std::to_string(par->sample_rate) + " Hz";
    char layout[64] = {};
    if (par->ch_layout.nb_channels > 0 &&
        av_channel_layout_describe(&par->ch_layout, layout, sizeof(layout)) > 0) {
        text += std::string(", ") + layout;
    }
    return text;
}

// The encoder for audio the output's container cannot take as it is.
const char* EncoderFor(const std::string& ext) {
    return ext == ".mp4" || ext == ".mov" ? "aac" : "libopus";
}

const char* EncoderLabel(const char* encoder) {
    return std::string(encoder) == "aac" ? "AAC" : "Opus";
}

// The first of the encoder's sample formats, preferring floats.
AVSampleFormat SampleFormatFor(const AVCodec* encoder) {
    if (encoder->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
    }
    return encoder->sample_fmts[0];
}

// The input's rate when the encoder takes it, else the nearest above (or
// the highest).
int SampleRateFor(const AVCodec* encoder, int rate) {
    if (encoder->supported_samplerates == nullptr) return rate > 0 ? rate : 48000;
    int best = 0;
    int highest = 0;
    for (const int* r = encoder->supported_samplerates; *r != 0; ++r) {
        if (*r == rate) return rate;
        highest = std::max(highest, *r);
        if (*r > rate && (best == 0 || *r < best)) best = *r;
    }
    return best != 0 ? best : highest;
}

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

std::vector<std::string> AudioStreamsOf(const std::string& path) {
    std::vector<std::string> streams;
    if (!IsVideoPath(path)) return streams;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return streams;
    LibAvInput in;
    if (OpenVideoContainer(path, true, in) >= 0) {
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const AVCodecParameters* par = in->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO) streams.push_back(Describe(par));
        }
    }
    return streams;
}

namespace {

// One input audio stream and its output stream.
struct Stream {
    AVStream* in = nullptr;
    AVStream* out = nullptr;
    int number = 0;        // among the input's audio streams, from 1
    std::int64_t t0 = 0;   // the span's start in the input stream's time base
    bool copy = true;
    // Encoding again:
    LibAvCodec decoder;
    LibAvCodec encoder;
    LibAvResampler resampler;
    LibAvAudioFifo fifo;
    LibAvFrame decoded;
    LibAvFrame converted;
    LibAvFrame chunk;
    bool placed = false;          // the first samples' place in the span is known
    std::int64_t position = 0;    // the span's sample the fifo's next one is
    std::int64_t encoded = 0;     // samples given to the encoder
    int frame_size = 1024;
};

}  // namespace

struct AudioTrack::State {
    std::string path;
    std::string final_path;
    LibAvInput in;
    AVFormatContext* out = nullptr;
    LibAvPacket packet;
    LibAvPacket encoded;
    bool pending = false;  // packet holds the next packet, not yet handled
    bool ended = false;    // the input's packets are all read
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<Stream*> by_index;  // per input stream; nullptr for the others
    std::int64_t t0_us = 0;         // the span's start, in AV_TIME_BASE units
    Rate rate;

    ~State() {
        streams.clear();
    }

    [[noreturn]] void FailInput(const std::string& what, int error) const {
        std::string said = LibAvSaid();
        if (said.empty()) said = " (" + LibAvErrorText(error) + ")";
        throw InputError(path + ": " + what + said);
    }

    [[noreturn]] void FailOutput(const std::string& what, int error) const {
        throw OutputError(final_path + ": " + what + ": " + LibAvErrorText(error) + LibAvSaid());
    }

    // The end of the output's first `frames` frames, in AV_TIME_BASE units.
    std::int64_t EndOf(std::int64_t frames) const {
        return t0_us + av_rescale(frames, std::int64_t{AV_TIME_BASE} * rate.den, rate.num);
    }

    // The samples of the span up to time end_us, at the encoder's rate.
    static std::int64_t SamplesTo(const Stream& s, std::int64_t span_us) {
        return av_rescale(std::max<std::int64_t>(span_us, 0), s.encoder->sample_rate, AV_TIME_BASE);
    }

    void Write(AVPacket* p) {
        const int err = av_interleaved_write_frame(out, p);
        if (err < 0) FailOutput("cannot write its audio", err);
    }

    // A packet of a copied stream, placed at its time in the span.
    void Copy(Stream& s, AVPacket* p) {
        p->stream_index = s.out->index;
        if (p->pts != AV_NOPTS_VALUE) p->pts -= s.t0;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= s.t0;
        av_packet_rescale_ts(p, s.in->time_base, s.out->time_base);
        p->pos = -1;
        Write(p);
    }

    // Encodes the fifo's samples in the encoder's frames, up to `target`
    // samples of the span; a last frame may be short when `last`.
    void Encode(Stream& s, std::int64_t target, bool last) {
        for (;;) {
            const std::int64_t room = target - s.encoded;
            const int have = av_audio_fifo_size(s.fifo.get());
            int n = static_cast<int>(std::min<std::int64_t>({room, have, s.frame_size}));
            if (n <= 0 || (n < s.frame_size && !last)) return;
            AVFrame* f = s.chunk.get();
            const bool variable = (s.encoder->codec->capabilities &
                                   (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME)) != 0;
            int err = EncoderFrame(*s.encoder, variable ? n : s.frame_size, *f);
            if (err < 0) FailOutput("cannot encode its audio", err);
            if (f->nb_samples > n) {
                av_samples_set_silence(f->extended_data, 0, f->nb_samples, f->ch_layout.nb_channels,
                                       static_cast<AVSampleFormat>(f->format));
            }
            if (av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(f->extended_data), n) != n) {
                FailOutput("cannot encode its audio", AVERROR_BUG);
            }
            f->pts = s.encoded;
            s.encoded += n;
            err = avcodec_send_frame(s.encoder.get(), f);
            if (err < 0) FailOutput("cannot encode its audio", err);
            Receive(s);
        }
    }

    void Receive(Stream& s) {
        for (;;) {
            const int err = avcodec_receive_packet(s.encoder.get(), encoded.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) FailOutput("cannot encode its audio", err);
            av_packet_rescale_ts(encoded.get(), s.encoder->time_base, s.out->time_base);
            encoded->stream_index = s.out->index;
            Write(encoded.get());
        }
    }

    // The decoded frame's samples into the fifo, at their place in the
    // span: those before it dropped, silence before audio that starts
    // after it.
    void Place(Stream& s, AVFrame* frame) {
        if (!s.placed && frame != nullptr) {
            std::int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) pts = frame->pts;
            if (pts == AV_NOPTS_VALUE) pts = s.t0;
            s.position = av_rescale_q(pts - s.t0, s.in->time_base, AVRational{1, s.encoder->sample_rate});
            s.placed = true;
            if (s.position > 0) {
                const int silence = static_cast<int>(std::min<std::int64_t>(s.position, 1 << 24));
                AVFrame* f = s.chunk.get();
                const int err = EncoderFrame(*s.encoder, silence, *f);
                if (err < 0) FailOutput("cannot encode its audio", err);
                av_samples_set_silence(f->extended_data, 0, silence, f->ch_layout.nb_channels,
                                       s.encoder->sample_fmt);
                if (av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(f->extended_data), silence) != silence) {
                    FailOutput("cannot encode its audio", AVERROR(ENOMEM));
                }
                s.position = 0;
            }
        }
        if (!s.placed) return;  // a drain with nothing decoded before
        const int in_samples = frame != nullptr ? frame->nb_samples : 0;
        const int most = swr_get_out_samples(s.resampler.get(), in_samples);
        if (most <= 0) return;
        AVFrame* c = s.converted.get();
        const int err = EncoderFrame(*s.encoder, most, *c);
        if (err < 0) FailOutput("cannot encode its audio", err);
        const int n = swr_convert(s.resampler.get(), c->extended_data, most,
                                  frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                  in_samples);
        if (n < 0) FailInput("cannot convert its audio", n);
        int skip = 0;
        if (s.position < 0) skip = static_cast<int>(std::min<std::int64_t>(-s.position, n));
        s.position += n;
        if (n - skip <= 0) return;
        void* planes[AV_NUM_DATA_POINTERS] = {};
        const int bytes = av_get_bytes_per_sample(s.encoder->sample_fmt);
        const bool planar = av_sample_fmt_is_planar(s.encoder->sample_fmt) != 0;
        const int channels = s.encoder->ch_layout.nb_channels;
        for (int p = 0; p < (planar ? channels : 1) && p < AV_NUM_DATA_POINTERS; ++p) {
            planes[p] = c->extended_data[p] + static_cast<std::ptrdiff_t>(skip) * bytes * (planar ? 1 : channels);
        }
        if (av_audio_fifo_write(s.fifo.get(), planes, n - skip) != n - skip) {
            FailOutput("cannot encode its audio", AVERROR(ENOMEM));
        }
    }

    void Decode(Stream& s, const AVPacket* p) {
        int err = avcodec_send_packet(s.decoder.get(), p);
        if (err < 0 && err != AVERROR_EOF) FailInput("its audio cannot be decoded", err);
        for (;;) {
            err = avcodec_receive_frame(s.decoder.get(), s.decoded.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) FailInput("its audio cannot be decoded", err);
            if (s.decoded->decode_error_flags != 0 || (s.decoded->flags & AV_FRAME_FLAG_CORRUPT)) {
                FailInput("its audio cannot be decoded", AVERROR_INVALIDDATA);
            }
            Place(s, s.decoded.get());
            av_frame_unref(s.decoded.get());
        }
    }

    // The packet's start and end in AV_TIME_BASE units; false when it has
    // no time.
    static bool Span(const Stream& s, const AVPacket* p, std::int64_t& start, std::int64_t& end) {
        const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (ts == AV_NOPTS_VALUE) return false;
        start = av_rescale_q(ts, s.in->time_base, AV_TIME_BASE_Q);
        end = av_rescale_q(ts + std::max<std::int64_t>(p->duration, 0), s.in->time_base, AV_TIME_BASE_Q);
        return true;
    }

    // Reads and handles the input's audio packets that start before
    // `until`; a copied stream's packets only while they start before
    // `copy_until`, the rest dropped.
    void Pump(std::int64_t until, std::int64_t copy_until) {
        while (!ended) {
            if (!pending) {
                const int err = av_read_frame(in.get(), packet.get());
                if (err == AVERROR_EOF) {
                    ended = true;
                    break;
                }
                if (err < 0) FailInput("cannot read its audio", err);
                const bool ours = packet->stream_index >= 0 &&
                                  static_cast<std::size_t>(packet->stream_index) < by_index.size() &&
                                  by_index[static_cast<std::size_t>(packet->stream_index)] != nullptr;
                if (!ours) {
                    av_packet_unref(packet.get());
                    continue;
                }
                pending = true;
            }
            Stream& s = *by_index[static_cast<std::size_t>(packet->stream_index)];
            std::int64_t start = 0;
            std::int64_t end = 0;
            if (!Span(s, packet.get(), start, end)) {
                av_packet_unref(packet.get());
                pending = false;
                continue;
            }
            if (start >= until) return;  // kept for a later call
            pending = false;
            if (s.copy) {
                if (end > t0_us || (end == start && start >= t0_us)) {
                    if (start < copy_until) Copy(s, packet.get());
                }
            } else {
                Decode(s, packet.get());
            }
            av_packet_unref(packet.get());
        }
    }
};

AudioTrack::AudioTrack(const AudioSource& source, AVFormatContext* out,
                       const std::string& final_path, std::vector<std::string>& notes)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.path = source.path;
    s.final_path = final_path;
    s.out = out;
    s.rate = source.rate;
    s.packet.reset(av_packet_alloc());
    s.encoded.reset(av_packet_alloc());
    if (s.packet == nullptr || s.encoded == nullptr) throw OutputError(final_path + ": out of memory");
    int err = OpenVideoContainer(source.path, true, s.in);
    if (err < 0) s.FailInput("cannot read its audio", err);

    // The input's frame 0 is at its video stream's start.
    std::int64_t video_start = 0;
    if (const int video = FirstVideoStream(*s.in); video >= 0) {
        const AVStream* st = s.in->streams[video];
        if (st->start_time != AV_NOPTS_VALUE) {
            video_start = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
        } else if (s.in->start_time != AV_NOPTS_VALUE) {
            video_start = s.in->start_time;
        }
    }
    s.t0_us = video_start + av_rescale(source.first_frame, std::int64_t{AV_TIME_BASE} * s.rate.den,
                                       s.rate.num);

    const std::string ext = LowerExtension(final_path);
    s.by_index.assign(s.in->nb_streams, nullptr);
    int number = 0;
    for (unsigned i = 0; i < s.in->nb_streams; ++i) {
        AVStream* in = s.in->streams[i];
        if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            in->discard = AVDISCARD_ALL;
            continue;
        }
        auto stream = std::make_unique<Stream>();
        Stream& a = *stream;
        a.in = in;
        a.number = ++number;
        a.t0 = av_rescale_q(s.t0_us, AV_TIME_BASE_Q, in->time_base);
        const AVCodecID id = in->codecpar->codec_id;
        a.copy = id != AV_CODEC_ID_NONE &&
                 avformat_query_codec(out->oformat, id, FF_COMPLIANCE_NORMAL) == 1;
        const std::string label = "audio stream " + std::to_string(a.number) + " (" +
                                  avcodec_get_name(id) + ")";
        if (!a.copy) {
            const AVCodec* decoder = avcodec_find_decoder(id);
            const char* encoder_name = EncoderFor(ext);
            const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name);
            if (decoder == nullptr) {
                notes.push_back(label + " is not written: a " + ext +
                                " file cannot hold it and there is no decoder for it");
                in->discard = AVDISCARD_ALL;
                continue;
            }
            if (encoder == nullptr) {
                throw OutputError(final_path + ": this FFmpeg has no " + encoder_name +
                                  " encoder for the audio");
            }
            a.decoder.reset(avcodec_alloc_context3(decoder));
            a.encoder.reset(avcodec_alloc_context3(encoder));
            a.decoded.reset(av_frame_alloc());
            a.converted.reset(av_frame_alloc());
            a.chunk.reset(av_frame_alloc());
            if (!a.decoder || !a.encoder || !a.decoded || !a.converted || !a.chunk) {
                throw OutputError(final_path + ": out of memory");
            }
            err = avcodec_parameters_to_context(a.decoder.get(), in->codecpar);
            a.decoder->pkt_timebase = in->time_base;
            if (err >= 0) err = avcodec_open2(a.decoder.get(), decoder, nullptr);
            if (err < 0) s.FailInput("cannot open its audio decoder", err);
            // The decoder's channels; a count without a layout (as some
            // containers give) in the usual layout for that count.
            // Freed on every way out, a failure too (a custom layout
            // holds memory of its own).
            struct OwnedLayout {
                AVChannelLayout value{};
                ~OwnedLayout() { av_channel_layout_uninit(&value); }
            } owned;
            AVChannelLayout& layout = owned.value;
            if (a.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
                a.decoder->ch_layout.nb_channels <= 0) {
                const int channels = a.decoder->ch_layout.nb_channels;
                av_channel_layout_default(&layout, channels > 0 ? channels : 2);
            } else {
                err = av_channel_layout_copy(&layout, &a.decoder->ch_layout);
                if (err < 0) s.FailOutput("cannot encode its audio", err);
            }
            AVCodecContext* e = a.encoder.get();
            e->sample_fmt = SampleFormatFor(encoder);
            e->sample_rate = SampleRateFor(encoder, a.decoder->sample_rate);
            err = av_channel_layout_copy(&e->ch_layout, &layout);
            if (err < 0) s.FailOutput("cannot encode its audio", err);
            e->time_base = AVRational{1, e->sample_rate};
            e->bit_rate = std::min<std::int64_t>(96000LL * layout.nb_channels, 512000);
            if (out->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            err = avcodec_open2(e, encoder, nullptr);
            if (err < 0) s.FailOutput("cannot start the audio encoder", err);
            a.frame_size = e->frame_size > 0 ? e->frame_size : 1024;
            SwrContext* resampler = nullptr;
            err = swr_alloc_set_opts2(&resampler, &e->ch_layout, e->sample_fmt, e->sample_rate,
                                      &layout, a.decoder->sample_fmt, a.decoder->sample_rate, 0,
                                      nullptr);
            a.resampler.reset(resampler);
            if (err >= 0) err = swr_init(a.resampler.get());
            if (err < 0) s.FailOutput("cannot convert its audio", err);
            a.fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, a.frame_size));
            if (a.fifo == nullptr) throw OutputError(final_path + ": out of memory");
            notes.push_back(label + " is encoded as " + EncoderLabel(encoder_name) + ": a " + ext +
                            " file cannot hold " + avcodec_get_name(id));
        }
        a.out = avformat_new_stream(out, nullptr);
        if (a.out == nullptr) throw OutputError(final_path + ": out of memory");
        if (a.copy) {
            err = avcodec_parameters_copy(a.out->codecpar, in->codecpar);
            a.out->codecpar->codec_tag = 0;
            a.out->time_base = in->time_base;
        } else {
            err = avcodec_parameters_from_context(a.out->codecpar, a.encoder.get());
            a.out->time_base = a.encoder->time_base;
        }
        if (err < 0) s.FailOutput("cannot start its audio", err);
        a.out->disposition = in->disposition;
        av_dict_copy(&a.out->metadata, in->metadata, 0);
        s.by_index[i] = &a;
        s.streams.push_back(std::move(stream));
    }
}

AudioTrack::~AudioTrack() = default;

bool AudioTrack::empty() const { return s_->streams.empty(); }

void AudioTrack::WriteUntil(std::int64_t frames) {
    State& s = *s_;
    if (s.streams.empty()) return;
    const std::int64_t end = s.EndOf(frames);
    s.Pump(end, end);
    for (const auto& a : s.streams) {
        if (!a->copy) s.Encode(*a, State::SamplesTo(*a, end - s.t0_us), false);
    }
}

void AudioTrack::Finish(std::int64_t frames) {
    State& s = *s_;
    if (s.streams.empty()) return;
    const std::int64_t end = s.EndOf(frames);
    s.Pump(end + kReadPastEnd, end);
    for (const auto& a : s.streams) {
        if (a->copy) continue;
        s.Decode(*a, nullptr);  // the decoder's last samples
        s.Place(*a, nullptr);   // the resampler's
        const std::int64_t target = State::SamplesTo(*a, end - s.t0_us);
        s.Encode(*a, target, true);
        const int err = avcodec_send_frame(a->encoder.get(), nullptr);
        if (err < 0 && err != AVERROR_EOF) s.FailOutput("cannot encode its audio", err);
        s.Receive(*a);
    }
}

}  // namespace vorlant
