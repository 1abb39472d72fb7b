#include "vorlant/io/VideoReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "vorlant/run/Warning.h"
#include "vorlant/run/Errors.h"
#include "vorlant/io/LibAv.h"
#include "vorlant/io/LibAvHandles.h"
#include "vorlant/io/VideoOpener.h"
#include "vorlant/io/VideoGamut.h"
#include "vorlant/io/VideoMatroskaSize.h"
#include "vorlant/io/VideoPixels.h"
#include "refhost/world/World.h"

namespace vorlant {
namespace {

// A 16-bit world as an 8-bit one of the same size: each channel v x 255 /
// 32768, rounded.
void NarrowWorld(const PF_EffectWorld& deep, PF_EffectWorld& world) {
    const auto narrow = [](A_u_short v) {
        const std::uint32_t c = std::min<std::uint32_t>(v, PF_MAX_CHAN16);
        return static_cast<std::uint8_t>((c * 255u * 2u + PF_MAX_CHAN16) / (2u * PF_MAX_CHAN16));
    };
    for (A_long y = 0; y < world.height; ++y) {
        const PF_Pixel16* in = refhost::Row<PF_Pixel16>(deep, y);
        PF_Pixel8* out = refhost::Row<PF_Pixel8>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            out[x] = PF_Pixel8{narrow(in[x].alpha), narrow(in[x].red), narrow(in[x].green),
                               narrow(in[x].blue)};
        }
    }
}

bool ValidRate(AVRational r) { return r.num > 0 && r.den > 0 && av_q2d(r) <= 1000.0; }

// The frames of a stream whose container lists every frame (MP4, MOV):
// the index entries less those an edit list marks to be decoded but not
// shown.
std::int64_t IndexedFrames(AVStream* st) {
    const int entries = avformat_index_get_entries_count(st);
    std::int64_t shown = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e != nullptr && !(e->flags & AVINDEX_DISCARD_FRAME)) ++shown;
    }
    return shown;
}

// A warning about a file, once per file and text in a run: a video is
// opened again when its frames are read from the start again.
void WarnOnce(const std::string& path, const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!said.insert(path + '\n' + text).second) return;
    }
    Warn(path + ": " + text);
}

// The rotation a stream's display matrix asks players for, in whole
// degrees clockwise (0, 90, 180, 270 or any other), or 0 without one.
int Rotation(const AVStream* st) {
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
    const double counter = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(counter)) return 0;
    int degrees = static_cast<int>(std::lround(-counter)) % 360;
    if (degrees < 0) degrees += 360;
    return degrees;
}

}  // namespace

struct VideoReader::State {
    std::string path;
    VideoInfo info;
    OpenedVideo video;  // the demuxer, the stream and its decoder
    AVFormatContext* format = nullptr;  // of video, for short
    AVCodecContext* codec = nullptr;    // of video, for short
    LibAvPacket packet;
    LibAvFrame frame;
    int stream = -1;
    bool flushed = false;  // the end of the packets was sent to the decoder
    std::int64_t packets = 0;  // of the video stream, read so far
    std::int64_t next = 0;
    Scaler scaler;
    GamutConversion gamut;         // for the tags of the last picture
    std::unique_ptr<refhost::OwnedWorld> deep;  // where 8-bit pictures are converted
    refhost::SampleImage scratch;  // the scaler's 16-bit output, reused

    // The steps of opening, in order; each throws InputError. Open: the
    // demuxer and decoder. Describe: the video's size, depth, alpha, colour
    // (refused tags are refused here) and rate. CheckWhole: a Matroska file
    // holds the bytes it declares. CountFrames: info.frames, from the index,
    // the length or, without either, the packets.
    void Open();
    void Describe();
    void CheckWhole() const;
    void CountFrames();

    // The next picture of the stream in frame, checked: false at the clean
    // end. Throws InputError.
    bool Receive();

    [[noreturn]] void Fail(const std::string& what, int error) const {
        std::string said = LibAvSaid();
        if (said.empty() && error != 0) said = " (" + LibAvErrorText(error) + ")";
        throw InputError(path + ": " + what + said);
    }

    // The demuxer found the file's end inside its data.
    [[noreturn]] void CutShort(std::int64_t packets_read) const {
        throw InputError(path + ": the file is cut short: it ends in the middle of its data, after " +
                         std::to_string(packets_read) +
                         " frames' packets (truncated, or still being written)");
    }

    [[noreturn]] void FailFrame(const std::string& what, int error) const {
        Fail("frame " + std::to_string(next) + ": " + what, error);
    }
};

std::optional<ColourTags> ReadVideoColourTags(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    LibAvInput input;
    if (OpenVideoContainer(path, true, input) < 0) return std::nullopt;
    const int stream = FirstVideoStream(*input);
    if (stream < 0) return std::nullopt;
    const AVCodecParameters* par = input->streams[stream]->codecpar;
    return ColourTags{par->color_space, par->color_range, par->color_primaries, par->color_trc};
}

VideoReader::VideoReader(const std::string& path) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.path = path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw InputError(path + ": no such file");
    ClearLibAvLog();
    s.Open();
    s.Describe();
    s.CheckWhole();
    s.CountFrames();
    if (s.info.frames <= 0) throw InputError(path + ": no decodable video frames");
}

void VideoReader::State::Open() {
    video = OpenVideo(path, true, DecoderThreads::kCodecs);
    using Stop = OpenedVideo::Stop;
    switch (video.stop) {
    case Stop::kOpened: break;
    case Stop::kContainer:
    case Stop::kParameters: Fail("not a readable video", video.error);
    case Stop::kNoVideoStream: throw InputError(path + ": no video stream");
    case Stop::kNoDecoder:
        throw InputError(path + ": no decoder for its video codec (" +
                         avcodec_get_name(video.video().codecpar->codec_id) + ")");
    case Stop::kOutOfMemory: throw InputError(path + ": out of memory");
    case Stop::kDecoder:
        Fail("cannot open its " + std::string(video.decoder->name) + " decoder", video.error);
    }
    format = video.input.get();
    codec = video.codec.get();
    stream = video.stream;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
    packet.reset(av_packet_alloc());
    frame.reset(av_frame_alloc());
    if (packet == nullptr || frame == nullptr) throw InputError(path + ": out of memory");
}

void VideoReader::State::Describe() {
    const AVStream* st = &video.video();
    const AVCodecParameters* par = st->codecpar;
    info.width = par->width;
    info.height = par->height;
    if (info.width <= 0 || info.height <= 0) throw InputError(path + ": no decodable video frames");
    info.codec = video.decoder->name;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    info.deep = desc != nullptr && desc->comp[0].depth > 8;
    info.alpha = video.vp9_alpha || (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA));
    info.colour = ColourTags{par->color_space, par->color_range, par->color_primaries, par->color_trc};
    const std::string problem = ColourProblem(info.colour);
    if (!problem.empty()) throw InputError(path + ": " + problem);
    if (const int degrees = Rotation(st); degrees != 0) {
        WarnOnce(path, "its rotation metadata (" + std::to_string(degrees) +
                           " degrees clockwise) is not applied: frames are read as stored, " +
                           std::to_string(info.width) + "x" + std::to_string(info.height));
    }
    const AVRational rate = ValidRate(st->avg_frame_rate) ? st->avg_frame_rate
                            : ValidRate(st->r_frame_rate) ? st->r_frame_rate
                                                           : AVRational{24, 1};
    info.rate = Rate{rate.num, rate.den};
}

void VideoReader::State::CheckWhole() const {
    if (std::string(format->iformat->name).rfind("matroska", 0) != 0) return;
    std::int64_t declared = 0;
    std::int64_t size = 0;
    if (MatroskaShortfall(path, declared, size) > 0) {
        throw InputError(path + ": the file is cut short: it holds " + std::to_string(size) +
                         " bytes, its header says " + std::to_string(declared) +
                         " (truncated, or still being written)");
    }
}

void VideoReader::State::CountFrames() {
    AVStream* st = &video.video();
    if (std::string(format->iformat->name).rfind("mov,", 0) == 0 &&
        avformat_index_get_entries_count(st) > 0) {
        info.frames = IndexedFrames(st);
        info.frames_exact = true;
        return;
    }
    // The stream's length at its rate, and a frame either side for rounding
    // and a last frame's own duration; the decoder finds the end.
    double seconds = 0;
    if (st->duration > 0) {
        seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
    } else if (format->duration > 0) {
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    const double by_length = std::ceil(seconds * info.rate.Value()) + 2;
    info.frames = seconds > 0 && by_length < 9e18 ? static_cast<std::int64_t>(by_length) : 0;
    info.frames = std::max<std::int64_t>(st->nb_frames, info.frames);
    // Every frame takes at least a byte: a length the file cannot hold is a
    // header's mistake, not the video's, and the packets are counted
    // instead.
    const std::int64_t size = avio_size(format->pb);
    if (size > 0 && info.frames > size) info.frames = 0;
    if (info.frames > 0) return;
    // Neither count nor length in the headers: count the packets.
    int err;
    while ((err = av_read_frame(format, packet.get())) >= 0) {
        if (packet->stream_index == stream) ++info.frames;
        av_packet_unref(packet.get());
    }
    if (err != AVERROR_EOF) Fail("not a readable video", err);
    if (LibAvEndedEarly(format)) CutShort(info.frames);
    err = av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (err < 0) err = avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, 0);
    if (err < 0) Fail("cannot go back to its start", err);
}

VideoReader::~VideoReader() = default;

const VideoInfo& VideoReader::info() const { return s_->info; }

std::int64_t VideoReader::next() const { return s_->next; }

bool VideoReader::State::Receive() {
    // The log is not cleared here: the decoder's threads may have told of
    // a frame's damage while an earlier call was waiting.
    for (;;) {
        int err = avcodec_receive_frame(codec, frame.get());
        if (err == 0) break;
        if (err == AVERROR_EOF) {
            if (next == 0) throw InputError(path + ": no decodable video frames");
            return false;
        }
        if (err != AVERROR(EAGAIN)) FailFrame("the video cannot be decoded", err);
        if (flushed) FailFrame("the video cannot be decoded", AVERROR_BUG);
        // The decoder wants more: the next packet of the stream, or the end.
        for (;;) {
            err = av_read_frame(format, packet.get());
            if (err < 0 || packet->stream_index == stream) break;
            av_packet_unref(packet.get());
        }
        if (err >= 0) ++packets;
        if (err == AVERROR_EOF && LibAvEndedEarly(format)) CutShort(packets);
        if (err == AVERROR_EOF) {
            flushed = true;
            err = avcodec_send_packet(codec, nullptr);
        } else if (err < 0) {
            FailFrame("cannot read the video", err);
        } else {
            err = avcodec_send_packet(codec, packet.get());
            av_packet_unref(packet.get());
        }
        if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
            FailFrame("the video cannot be decoded", err);
        }
    }
    // A picture the decoder had to patch up is damage, not a frame.
    const bool damaged = frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT);
    if (damaged) {
        av_frame_unref(frame.get());
        FailFrame("the video cannot be decoded", AVERROR_INVALIDDATA);
    }
    if (frame->width != info.width || frame->height != info.height) {
        const std::string size = std::to_string(frame->width) + "x" + std::to_string(frame->height);
        av_frame_unref(frame.get());
        throw InputError(path + ": frame " + std::to_string(next) + " is " + size +
                         ", the video is " + std::to_string(info.width) + "x" +
                         std::to_string(info.height));
    }
    return true;
}

bool VideoReader::SkipNext() {
    State& s = *s_;
    if (!s.Receive()) return false;
    av_frame_unref(s.frame.get());
    ++s.next;
    return true;
}

bool VideoReader::ReadNext(PF_EffectWorld& world) {
    State& s = *s_;
    if (!s.Receive()) return false;
    const ColourTags tags =
        PictureTags(s.info.colour, ColourTags{s.frame->colorspace, s.frame->color_range,
                                              s.frame->color_primaries, s.frame->color_trc});
    const std::string problem = ColourProblem(tags);
    if (!problem.empty()) {
        av_frame_unref(s.frame.get());
        throw InputError(s.path + ": frame " + std::to_string(s.next) + ": " + problem);
    }
    if (!s.gamut.Serves(tags)) {
        s.gamut = GamutConversion(tags);
        if (s.gamut.active()) WarnOnce(s.path, ConversionNote(tags));
    }
    const ColourTags colour = InputColour(tags, s.info.width, s.info.height);
    bool converted = false;
    if (s.gamut.WantsDeep() && !refhost::IsDeep(world)) {
        // Converted at 16 bits, then rounded once.
        if (!s.deep) s.deep = std::make_unique<refhost::OwnedWorld>(world.width, world.height, true);
        converted = PictureToWorld(*s.frame, colour, **s.deep, s.scaler, s.scratch);
        if (converted) {
            s.gamut.Apply(**s.deep);
            NarrowWorld(**s.deep, world);
        }
    } else {
        converted = PictureToWorld(*s.frame, colour, world, s.scaler, s.scratch);
        if (converted) s.gamut.Apply(world);
    }
    const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(s.frame->format));
    av_frame_unref(s.frame.get());
    if (!converted) {
        throw InputError(s.path + ": frame " + std::to_string(s.next) +
                         ": cannot convert its pictures (" + (format ? format : "unknown") +
                         ") to RGB");
    }
    ++s.next;
    return true;
}

}  // namespace vorlant
