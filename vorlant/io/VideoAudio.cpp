#include "vorlant/io/VideoAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "vorlant/io/AudioChoice.h"
#include "vorlant/io/AudioCopiedStream.h"
#include "vorlant/io/AudioEncodedStream.h"
#include "vorlant/io/AudioStream.h"
#include "vorlant/io/LibAvHandles.h"
#include "vorlant/io/VideoOpener.h"
#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

// Decoders may hand over a packet's samples only with later packets: the
// input is read this far past the span's end before the decoders are
// drained.
constexpr std::int64_t kReadPastEnd = AV_TIME_BASE / 2;

// The packet's start and end in AV_TIME_BASE units; false when it has no
// time.
bool TimesOf(const AVStream& in, const AVPacket& p, std::int64_t& start, std::int64_t& end) {
    const std::int64_t ts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    if (ts == AV_NOPTS_VALUE) return false;
    start = av_rescale_q(ts, in.time_base, AV_TIME_BASE_Q);
    end = av_rescale_q(ts + std::max<std::int64_t>(p.duration, 0), in.time_base, AV_TIME_BASE_Q);
    return true;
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
            if (par->codec_type == AVMEDIA_TYPE_AUDIO) streams.push_back(DescribeAudio(*par));
        }
    }
    return streams;
}

struct AudioTrack::State {
    AudioFiles files;
    LibAvInput in;
    LibAvPacket packet;
    bool pending = false;  // packet holds the next packet, not yet handled
    bool ended = false;    // the input's packets are all read
    std::vector<std::unique_ptr<AudioStream>> streams;  // destroyed before files and in
    std::vector<AudioStream*> by_index;  // per input stream; nullptr for the others
    std::int64_t t0_us = 0;              // the span's start, in AV_TIME_BASE units
    Rate rate;

    // The end of the output's first `frames` frames, in AV_TIME_BASE units.
    std::int64_t EndOf(std::int64_t frames) const {
        return t0_us + av_rescale(frames, std::int64_t{AV_TIME_BASE} * rate.den, rate.num);
    }

    // Reads the input's audio packets that start before `until` and hands
    // each to its stream; a copied stream keeps those that start before
    // `copy_until`. The first packet at or after `until` is kept for a
    // later call.
    void Pump(std::int64_t until, std::int64_t copy_until) {
        while (!ended) {
            if (!pending) {
                const int err = av_read_frame(in.get(), packet.get());
                if (err == AVERROR_EOF) {
                    ended = true;
                    break;
                }
                if (err < 0) files.FailInput("cannot read its audio", err);
                const bool ours = packet->stream_index >= 0 &&
                                  static_cast<std::size_t>(packet->stream_index) < by_index.size() &&
                                  by_index[static_cast<std::size_t>(packet->stream_index)] != nullptr;
                if (!ours) {
                    av_packet_unref(packet.get());
                    continue;
                }
                pending = true;
            }
            AudioStream& s = *by_index[static_cast<std::size_t>(packet->stream_index)];
            std::int64_t start = 0;
            std::int64_t end = 0;
            if (!TimesOf(s.input(), *packet, start, end)) {
                av_packet_unref(packet.get());
                pending = false;
                continue;
            }
            if (start >= until) return;
            pending = false;
            s.Take(packet.get(), start, end, copy_until);
            av_packet_unref(packet.get());
        }
    }
};

AudioTrack::AudioTrack(const AudioSource& source, AVFormatContext* out,
                       const std::string& final_path, std::vector<std::string>& notes)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.files.path = source.path;
    s.files.final_path = final_path;
    s.files.out = out;
    s.rate = source.rate;
    s.packet.reset(av_packet_alloc());
    if (s.packet == nullptr) throw OutputError(final_path + ": out of memory");
    const int err = OpenVideoContainer(source.path, true, s.in);
    if (err < 0) s.files.FailInput("cannot read its audio", err);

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
        const AudioChoice choice = ChooseAudio(*in->codecpar, *out->oformat, ext, ++number, final_path);
        std::unique_ptr<AudioStream> stream;
        switch (choice.way) {
        case AudioChoice::Way::kDrop:
            notes.push_back(choice.note);
            in->discard = AVDISCARD_ALL;
            continue;
        case AudioChoice::Way::kCopy:
            stream = std::make_unique<AudioCopiedStream>(s.files, in, s.t0_us);
            break;
        case AudioChoice::Way::kEncode:
            stream = std::make_unique<AudioEncodedStream>(s.files, in, s.t0_us, choice);
            notes.push_back(choice.note);
            break;
        }
        s.by_index[i] = stream.get();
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
    for (const auto& a : s.streams) a->WriteUntil(end - s.t0_us);
}

void AudioTrack::Finish(std::int64_t frames) {
    State& s = *s_;
    if (s.streams.empty()) return;
    const std::int64_t end = s.EndOf(frames);
    s.Pump(end + kReadPastEnd, end);
    for (const auto& a : s.streams) a->Finish(end - s.t0_us);
}

}  // namespace vorlant
