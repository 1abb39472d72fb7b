#include "vorlant/io/VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "vorlant/run/Errors.h"
#include "vorlant/run/Warning.h"
#include "vorlant/io/LibAv.h"
#include "vorlant/io/VideoAudio.h"
#include "vorlant/io/VideoCheck.h"
#include "vorlant/io/ColourPolicy.h"
#include "vorlant/io/VideoPixels.h"
#include "refhost/world/World.h"

namespace vorlant {
namespace {

const char* MuxerFor(const std::string& ext) {
    if (ext == ".mp4") return "mp4";
    if (ext == ".mov") return "mov";
    if (ext == ".webm") return "webm";
    return "matroska";
}

struct Encoding {
    const char* encoder;
    AVPixelFormat format;
    bool alpha;      // the pictures keep alpha
    bool even;       // chroma subsampling needs even sides
};

Encoding EncodingFor(VideoCodec codec, int bits) {
    switch (codec) {
    case VideoCodec::kH264: return {"libx264", AV_PIX_FMT_YUV420P, false, true};
    case VideoCodec::kH265:
        return {"libx265", bits > 8 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P, false, true};
    case VideoCodec::kProresHq: return {"prores_ks", AV_PIX_FMT_YUV422P10LE, false, true};
    case VideoCodec::kProres4444: return {"prores_ks", AV_PIX_FMT_YUVA444P10LE, true, false};
    case VideoCodec::kFfv1:
        return {"ffv1", bits > 8 ? AV_PIX_FMT_GBRAP16LE : AV_PIX_FMT_BGRA, true, false};
    case VideoCodec::kVp9: return {"libvpx-vp9", AV_PIX_FMT_YUVA420P, true, true};
    }
    return {"ffv1", AV_PIX_FMT_BGRA, true, false};
}

// Faults a test can ask for through VORLANT_TEST_VIDEO_FAULT, standing for
// an encoder or a disk that loses data while reporting success: "empty" (the
// finished file is cut to nothing) or "keep-frames=N" (only the first N
// frames reach the encoder). The output check must catch both.
struct Fault {
    bool empty = false;
    std::int64_t keep_frames = -1;
};

Fault FaultFromEnvironment() {
    Fault fault;
    const char* text = std::getenv("VORLANT_TEST_VIDEO_FAULT");
    if (text == nullptr) return fault;
    const std::string t = text;
    if (t == "empty") fault.empty = true;
    if (t.rfind("keep-frames=", 0) == 0) fault.keep_frames = std::atoll(t.c_str() + 12);
    return fault;
}


// True when every pixel's alpha is full scale.
bool Opaque(const PF_EffectWorld& world) {
    const std::size_t width = static_cast<std::size_t>(world.width);
    for (A_long y = 0; y < world.height; ++y) {
        if (refhost::IsDeep(world)) {
            const PF_Pixel16* row = refhost::Row<PF_Pixel16>(world, y);
            bool all = true;
            for (std::size_t x = 0; x < width; ++x) all &= row[x].alpha >= PF_MAX_CHAN16;
            if (!all) return false;
        } else {
            const PF_Pixel8* row = refhost::Row<PF_Pixel8>(world, y);
            std::uint8_t all = 0xff;
            for (std::size_t x = 0; x < width; ++x) all &= row[x].alpha;
            if (all != 0xff) return false;
        }
    }
    return true;
}

// Samples of one pixel type, read and written little-endian.
template <typename T>
T Load(const std::uint8_t* p) {
    if constexpr (sizeof(T) == 1) {
        return *p;
    } else {
        return static_cast<T>(p[0] | p[1] << 8);
    }
}
template <typename T>
void Store(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    if constexpr (sizeof(T) == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The frame as the encoder takes it, into out: at width x height (an odd
// side made even is padded with the background), and, unless keep_alpha,
// composited onto the background: straight alpha, each colour
// c x a + bg x (1 - a), rounded, as 3-channel samples.
template <typename T>
void FlattenAs(const refhost::SampleImage& in, int width, int height, bool keep_alpha,
               const std::array<std::uint8_t, 3>& background, refhost::SampleImage& out) {
    constexpr std::uint32_t full = sizeof(T) == 1 ? 255u : 65535u;
    constexpr std::size_t b = sizeof(T);
    out.width = width;
    out.height = height;
    out.bits = in.bits;
    out.channels = keep_alpha ? 4 : 3;
    out.bytes.resize(out.SampleCount() * b);
    const std::size_t oc = static_cast<std::size_t>(out.channels);
    std::uint32_t bg[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) bg[i] = background[i] * (full / 255u);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* o = out.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * oc * b;
        const std::uint8_t* row = y < in.height ? in.bytes.data() + static_cast<std::size_t>(y) *
                                                                 static_cast<std::size_t>(in.width) * 4 * b
                                                : nullptr;
        for (int x = 0; x < width; ++x, o += oc * b) {
            if (row == nullptr || x >= in.width) {
                for (std::size_t ch = 0; ch < oc; ++ch) Store<T>(o + ch * b, bg[ch]);
                continue;
            }
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4 * b;
            if (keep_alpha) {
                for (std::size_t ch = 0; ch < 4; ++ch) Store<T>(o + ch * b, Load<T>(p + ch * b));
                continue;
            }
            const std::uint64_t a = Load<T>(p + 3 * b);
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const std::uint64_t v = (Load<T>(p + ch * b) * a + bg[ch] * (full - a)) * 2u + full;
                Store<T>(o + ch * b, static_cast<std::uint32_t>(v / (2u * full)));
            }
        }
    }
}

void Flatten(const refhost::SampleImage& in, int width, int height, bool keep_alpha,
             const std::array<std::uint8_t, 3>& background, refhost::SampleImage& out) {
    if (in.bits == 8) {
        FlattenAs<std::uint8_t>(in, width, height, keep_alpha, background, out);
    } else {
        FlattenAs<std::uint16_t>(in, width, height, keep_alpha, background, out);
    }
}

}  // namespace

struct VideoWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    // The pictures given to the encoder: one it still holds (its frame
    // threads keep a reference until they are done) is left alone, and a new
    // one made only when all are held, so no frame is copied or allocated
    // once the encoder's threads are full.
    std::vector<AVFrame*> pictures;
    AVPacket* packet = nullptr;
    Encoding encoding{};
    ColourTags colour;
    Scaler scaler;
    VideoFormat video;
    int width = 0;   // of the encoded pictures: even where the codec needs it
    int height = 0;
    bool header_written = false;
    bool finished = false;
    bool flattened = false;  // a frame's transparent parts were flattened
    Fault fault;
    refhost::SampleImage samples;  // a world's samples, reused frame to frame
    refhost::SampleImage scratch;  // a flattened or padded frame, reused
    std::unique_ptr<AudioTrack> audio;  // the input's sound, if any

    // A picture of the encoder's format and size that nothing else holds;
    // nullptr when out of memory.
    AVFrame* FreePicture() {
        for (AVFrame* picture : pictures) {
            if (av_frame_is_writable(picture)) return picture;
        }
        AVFrame* picture = av_frame_alloc();
        if (picture == nullptr) return nullptr;
        picture->format = codec->pix_fmt;
        picture->width = width;
        picture->height = height;
        if (av_frame_get_buffer(picture, 0) < 0) {
            av_frame_free(&picture);
            return nullptr;
        }
        pictures.push_back(picture);
        return picture;
    }

    ~State() {
        av_packet_free(&packet);
        for (AVFrame*& picture : pictures) av_frame_free(&picture);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

namespace {

// An error of writing: the system's reason when there is one.
[[noreturn]] void FailWrite(const std::string& final_path, const char* what, int error) {
    const std::string said = LibAvSaid();
    if (error == AVERROR(ENOSPC) || error == AVERROR(EFBIG) || error == AVERROR(EDQUOT) ||
        error == AVERROR(EIO) || error == AVERROR(EROFS) || error == AVERROR(EACCES) ||
        error == AVERROR(EPERM)) {
        throw OutputError(final_path + ": cannot write: " + LibAvErrorText(error) + said);
    }
    throw OutputError(final_path + ": " + what + ": " + LibAvErrorText(error) + said);
}

}  // namespace

VideoWriter::VideoWriter(const std::string& path, const std::string& final_path,
                         const VideoFormat& format)
    : path_(path), final_path_(final_path), codec_(ChooseCodec(final_path, format.options)),
      s_(std::make_unique<State>()) {
    State& s = *s_;
    ClearLibAvLog();
    s.video = format;
    s.fault = FaultFromEnvironment();
    s.encoding = EncodingFor(codec_, format.bits);
    s.width = s.encoding.even ? (format.width + 1) / 2 * 2 : format.width;
    s.height = s.encoding.even ? (format.height + 1) / 2 * 2 : format.height;
    const AVPixFmtDescriptor* stored = av_pix_fmt_desc_get(s.encoding.format);
    s.colour = OutputColour(s.width, s.height, (stored->flags & AV_PIX_FMT_FLAG_RGB) != 0,
                            format.options.source_colour);

    const AVCodec* encoder = avcodec_find_encoder_by_name(s.encoding.encoder);
    if (encoder == nullptr) {
        throw OutputError(final_path + ": this FFmpeg has no " + s.encoding.encoder +
                          " encoder for " + CodecName(codec_));
    }
    const std::string url = LocalFileUrl(path);
    int err = avformat_alloc_output_context2(&s.format, nullptr, MuxerFor(LowerExtension(final_path)),
                                             url.c_str());
    if (err < 0 || s.format == nullptr) FailWrite(final_path, "cannot start the video", err);
    // Whatever the muxer opens itself (the MP4 muxer reopens the file to
    // move its index to the front) is a local file too.
    s.format->protocol_whitelist = av_strdup("file");
    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    s.packet = av_packet_alloc();
    if (s.stream == nullptr || s.codec == nullptr || s.packet == nullptr ||
        s.format->protocol_whitelist == nullptr) {
        throw OutputError(final_path + ": out of memory");
    }

    AVCodecContext* c = s.codec;
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = s.encoding.format;
    c->time_base = AVRational{static_cast<int>(format.rate.den), static_cast<int>(format.rate.num)};
    c->framerate = AVRational{static_cast<int>(format.rate.num), static_cast<int>(format.rate.den)};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->colorspace = s.colour.matrix;
    c->color_range = s.colour.range;
    c->color_primaries = s.colour.primaries;
    c->color_trc = s.colour.transfer;
    c->thread_count = 0;
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    const VideoOptions& o = format.options;
    switch (codec_) {
    case VideoCodec::kH264:
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set_int(&options, "crf", o.crf.value_or(18), 0);
        break;
    case VideoCodec::kH265:
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set_int(&options, "crf", o.crf.value_or(20), 0);
        // No B-frames: Debian 12's libx265 hands back garbage timestamps for
        // a clip shorter than its B-frame delay (one or two frames), which
        // the muxers then refuse or, worse, write.
        av_dict_set(&options, "x265-params", "log-level=error:bframes=0", 0);
        break;
    case VideoCodec::kProresHq:
    case VideoCodec::kProres4444:
        av_dict_set(&options, "profile", codec_ == VideoCodec::kProresHq ? "hq" : "4444", 0);
        av_dict_set(&options, "vendor", "apl0", 0);
        if (o.quality) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = *o.quality * FF_QP2LAMBDA;
        }
        break;
    case VideoCodec::kFfv1:
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        break;
    case VideoCodec::kVp9:
        av_dict_set_int(&options, "crf", o.crf.value_or(30), 0);
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", "4", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        break;
    }
    err = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (err < 0) FailWrite(final_path, "cannot start the encoder", err);
    err = avcodec_parameters_from_context(s.stream->codecpar, c);
    if (err < 0) FailWrite(final_path, "cannot start the video", err);
    s.stream->time_base = c->time_base;
    s.stream->avg_frame_rate = c->framerate;
    if (codec_ == VideoCodec::kH265 && LowerExtension(final_path) != ".mkv") {
        s.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');  // what Apple's players read
    }
    if (codec_ == VideoCodec::kVp9) av_dict_set(&s.stream->metadata, "alpha_mode", "1", 0);
    if (format.options.audio) {
        std::vector<std::string> notes;
        s.audio = std::make_unique<AudioTrack>(*format.options.audio, s.format, final_path, notes);
        for (const std::string& note : notes) Warn(final_path + ": " + note);
        if (s.audio->empty()) s.audio.reset();
    }

    AVDictionary* io_options = nullptr;
    SetLocalOnly(&io_options);
    err = avio_open2(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &io_options);
    av_dict_free(&io_options);
    if (err < 0) FailWrite(final_path, "cannot open the file", err);
    AVDictionary* mux_options = nullptr;
    if (LowerExtension(final_path) == ".mp4") av_dict_set(&mux_options, "movflags", "+faststart", 0);
    err = avformat_write_header(s.format, &mux_options);
    av_dict_free(&mux_options);
    if (err < 0) FailWrite(final_path, "cannot write the video's header", err);
    s.header_written = true;

    if (s.FreePicture() == nullptr) FailWrite(final_path, "cannot start the video", AVERROR(ENOMEM));
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::Drain(bool flush) {
    State& s = *s_;
    for (;;) {
        int err = avcodec_receive_packet(s.codec, s.packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) FailWrite(final_path_, "the encoder failed", err);
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        err = av_interleaved_write_frame(s.format, s.packet);
        if (err < 0) FailWrite(final_path_, "cannot write", err);
        (void)flush;
    }
}

void VideoWriter::Write(const PF_EffectWorld& world) {
    State& s = *s_;
    if (s.fault.keep_frames >= 0 && sent_ >= s.fault.keep_frames) {
        ++sent_;
        return;
    }
    const bool pad = s.width != world.width || s.height != world.height;
    // A codec without alpha takes an opaque frame as it is: the scaler
    // leaves alpha out.
    const bool flatten = !s.encoding.alpha && !Opaque(world);
    if (flatten && !s.flattened && !s.video.options.background) {
        Warn(final_path_ + ": frame " + std::to_string(sent_) +
             " and others with transparent parts are flattened onto black: " + CodecName(codec_) +
             " has no alpha (prores-4444, ffv1 and vp9 keep it; --background picks the colour)");
    }
    s.flattened = s.flattened || flatten;
    AVFrame* picture = s.FreePicture();
    if (picture == nullptr) FailWrite(final_path_, "the encoder failed", AVERROR(ENOMEM));
    bool converted = false;
    if (flatten || pad) {
        s.samples.width = world.width;
        s.samples.height = world.height;
        s.samples.channels = 4;
        s.samples.bits = refhost::IsDeep(world) ? 16 : 8;
        s.samples.bytes.resize(s.samples.SampleCount() * static_cast<std::size_t>(s.samples.bits / 8));
        refhost::WorldToRgbaRows(world, s.samples.bytes.data(),
                                 static_cast<std::size_t>(world.width) * 4u *
                                     static_cast<std::size_t>(s.samples.bits / 8));
        Flatten(s.samples, s.width, s.height, s.encoding.alpha,
                s.video.options.background.value_or(std::array<std::uint8_t, 3>{0, 0, 0}),
                s.scratch);
        converted = SamplesToPicture(s.scratch, s.colour, *picture, s.scaler);
    } else {
        converted = WorldToPicture(world, s.colour, *picture, s.scaler, s.samples);
    }
    if (!converted) {
        throw OutputError(final_path_ + ": cannot convert frames to " +
                          av_get_pix_fmt_name(s.encoding.format));
    }
    picture->pts = sent_;
    picture->color_range = s.colour.range;
    picture->colorspace = s.colour.matrix;
    picture->color_primaries = s.colour.primaries;
    picture->color_trc = s.colour.transfer;
    const int err = avcodec_send_frame(s.codec, picture);
    if (err < 0) FailWrite(final_path_, "the encoder failed", err);
    Drain(false);
    ++sent_;
    if (s.audio) s.audio->WriteUntil(sent_);
}

void VideoWriter::Finish() {
    State& s = *s_;
    if (s.finished) throw OutputError(final_path_ + ": the video was already finished");
    s.finished = true;
    int err = avcodec_send_frame(s.codec, nullptr);
    if (err < 0 && err != AVERROR_EOF) FailWrite(final_path_, "the encoder failed", err);
    Drain(true);
    if (s.audio) s.audio->Finish(sent_);
    err = av_write_trailer(s.format);
    if (err < 0) FailWrite(final_path_, "cannot write the video's end", err);
    if (s.format->pb != nullptr && s.format->pb->error < 0) {
        FailWrite(final_path_, "cannot write", s.format->pb->error);
    }
    err = avio_closep(&s.format->pb);
    if (err < 0) FailWrite(final_path_, "cannot write", err);
    if (s.fault.empty && truncate(path_.c_str(), 0) != 0) {
        throw OutputError(final_path_ + ": cannot cut: " + std::strerror(errno));
    }
    CheckWritten();
}

void VideoWriter::CheckWritten() { CheckVideoFile(path_, final_path_, sent_); }

}  // namespace vorlant
