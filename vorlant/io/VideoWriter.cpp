/*
 * Turns worlds into an encoded and muxed video file. The constructor finds the encoder, then sets
 * up the container, encoder, video stream, sound and header in that order, as each step uses what
 * the earlier ones made. Write converts a world into an encoder picture, sends it, drains finished
 * packets into the muxer and lets the sound catch up. Finish flushes the encoder, ends the sound,
 * writes the trailer, closes the file and has it checked. The counter sent_ serves as timestamp,
 * sound position and the frame count the check expects.
 */
#include "vorlant/io/VideoWriter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "refhost/world/World.h"
#include "vorlant/io/ColourPolicy.h"
#include "vorlant/io/LibAv.h"
#include "vorlant/io/LibAvHandles.h"
#include "vorlant/io/VideoAudio.h"
#include "vorlant/io/VideoBackground.h"
#include "vorlant/io/VideoCheck.h"
#include "vorlant/io/VideoContainer.h"
#include "vorlant/io/VideoEncoderPictures.h"
#include "vorlant/io/VideoEncoding.h"
#include "vorlant/io/VideoPixels.h"
#include "vorlant/io/VideoWriteFault.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/Warning.h"

namespace vorlant {
namespace {

// An error of writing: the system's reason when there is one.
[[noreturn]] void FailWrite(const std::string& final_path, const char* what, int error) {
    const std::string said = LibAvSaid();
    // These codes point to the disk or its permissions, so the step in what is left out: a full
    // disk reads "cannot write" whichever step met it.
    if (error == AVERROR(ENOSPC) || error == AVERROR(EFBIG) || error == AVERROR(EDQUOT) ||
        error == AVERROR(EIO) || error == AVERROR(EROFS) || error == AVERROR(EACCES) ||
        error == AVERROR(EPERM)) {
        throw OutputError(final_path + ": cannot write: " + LibAvErrorText(error) + said);
    }
    throw OutputError(final_path + ": " + what + ": " + LibAvErrorText(error) + said);
}

}  // namespace

struct VideoWriter::State {
    std::string final_path;
    std::string ext;  // of the final name, in lower case
    VideoCodec codec_choice = VideoCodec::kFfv1;
    VideoFormat video;
    Encoding encoding{};
    int width = 0;  // of the encoded pictures: even where the codec needs it
    int height = 0;
    ColourTags colour;
    VideoWriteFault fault;

    LibAvOutput format;
    AVStream* stream = nullptr;  // owned by format
    LibAvCodec codec;
    LibAvPacket packet;
    EncoderPictures pictures;
    // Built on the raw format pointer, so it is declared after format and destroyed before it.
    std::unique_ptr<AudioTrack> audio;  // the input's sound, if any

    Scaler scaler;
    refhost::SampleImage samples;  // a world's samples, reused frame to frame
    refhost::SampleImage scratch;  // a flattened or padded frame, reused
    bool finished = false;
    bool flattened = false;  // a frame's transparent parts were flattened

    // The steps of opening, in order; each throws OutputError.
    const AVCodec* FindEncoder() const;
    void StartContainer(const std::string& url);
    void StartEncoder(const AVCodec* encoder);
    void AddVideoStream();
    void AddAudio();
    void WriteHeader(const std::string& url);
};

void VideoWriter::State::StartContainer(const std::string& url) {
    // The qualifier is needed: the bare name would find this member function instead of the free
    // one.
    const int err = vorlant::StartContainer(url, ext, format);
    if (err < 0) FailWrite(final_path, "cannot start the video", err);
}

const AVCodec* VideoWriter::State::FindEncoder() const {
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoding.encoder);
    if (encoder == nullptr) {
        throw OutputError(final_path + ": this FFmpeg has no " + encoding.encoder + " encoder for " +
                          CodecName(codec_choice));
    }
    return encoder;
}

void VideoWriter::State::StartEncoder(const AVCodec* encoder) {
    codec.reset(avcodec_alloc_context3(encoder));
    packet.reset(av_packet_alloc());
    if (codec == nullptr || packet == nullptr) throw OutputError(final_path + ": out of memory");
    AVCodecContext& c = *codec;
    c.width = width;
    c.height = height;
    c.pix_fmt = encoding.format;
    // The time base is the inverse of the rate, so one tick is one frame and pts can be the frame
    // number. At 30000/1001 a tick is 1001/30000 s, and frame 30 falls at 1.001 s.
    c.time_base = AVRational{static_cast<int>(video.rate.den), static_cast<int>(video.rate.num)};
    c.framerate = AVRational{static_cast<int>(video.rate.num), static_cast<int>(video.rate.den)};
    c.sample_aspect_ratio = AVRational{1, 1};
    c.colorspace = colour.matrix;
    c.color_range = colour.range;
    c.color_primaries = colour.primaries;
    c.color_trc = colour.transfer;
    // Zero lets FFmpeg choose the number of threads.
    c.thread_count = 0;
    // Some containers store the codec's headers once for the stream instead of in the packets. The
    // encoder must know before it is opened, which is why the container is started first.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    LibAvOptions options;
    SetEncoderOptions(codec_choice, video.options, c, options);
    const int err = avcodec_open2(&c, encoder, options.get());
    if (err < 0) FailWrite(final_path, "cannot start the encoder", err);
    pictures.Configure(c.pix_fmt, width, height);
}

void VideoWriter::State::AddVideoStream() {
    stream = avformat_new_stream(format.get(), nullptr);
    if (stream == nullptr) throw OutputError(final_path + ": out of memory");
    // Copied only after the encoder is open, because opening fills in details such as the
    // extradata.
    const int err = avcodec_parameters_from_context(stream->codecpar, codec.get());
    if (err < 0) FailWrite(final_path, "cannot start the video", err);
    // This is a request: the muxer may pick another time base when the header is written, so Drain
    // rescales every packet.
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    TagVideoStream(codec_choice, ext, *stream);
}

void VideoWriter::State::AddAudio() {
    if (!video.options.audio) return;
    std::vector<std::string> notes;
    audio = std::make_unique<AudioTrack>(*video.options.audio, format.get(), final_path, notes);
    for (const std::string& note : notes) Warn(final_path + ": " + note);
    // A track without sound is dropped, so Write and Finish need only test the pointer.
    if (audio->empty()) audio.reset();
}

void VideoWriter::State::WriteHeader(const std::string& url) {
    LibAvOptions io_options;
    SetLocalOnly(io_options.get());
    int err = avio_open2(&format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, io_options.get());
    if (err < 0) FailWrite(final_path, "cannot open the file", err);
    LibAvOptions mux_options;
    SetMuxerOptions(ext, mux_options);
    // All streams must exist by now, since the header describes them.
    err = avformat_write_header(format.get(), mux_options.get());
    if (err < 0) FailWrite(final_path, "cannot write the video's header", err);
}

VideoWriter::VideoWriter(const std::string& path, const std::string& final_path,
                         const VideoFormat& format)
    : path_(path), final_path_(final_path), codec_(ChooseCodec(final_path, format.options)),
      s_(std::make_unique<State>()) {
    State& s = *s_;
    ClearLibAvLog();
    s.final_path = final_path;
    s.ext = LowerExtension(final_path);
    s.codec_choice = codec_;
    s.video = format;
    s.fault = VideoWriteFaultFromEnvironment();
    s.encoding = EncodingFor(codec_, format.bits);
    s.width = EncodedSide(s.encoding, format.width);
    s.height = EncodedSide(s.encoding, format.height);
    s.colour = OutputColour(s.width, s.height, s.encoding.rgb, format.options.source_colour);

    // Looked up before the container is started, so a missing encoder fails first.
    const AVCodec* encoder = s.FindEncoder();
    const std::string url = LocalFileUrl(path);
    s.StartContainer(url);
    s.StartEncoder(encoder);
    s.AddVideoStream();
    s.AddAudio();
    s.WriteHeader(url);
    // Asks for a picture now so that a failed allocation is reported on opening, not at the first
    // frame.
    if (s.pictures.Free() == nullptr) FailWrite(final_path, "cannot start the video", AVERROR(ENOMEM));
}

VideoWriter::~VideoWriter() = default;

// One frame sent may yield no packet or several, as encoders can hold frames back. The loop ends
// at EAGAIN, when the encoder wants more input, or at EOF, when a flush is complete.
void VideoWriter::Drain(bool flush) {
    State& s = *s_;
    for (;;) {
        int err = avcodec_receive_packet(s.codec.get(), s.packet.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) FailWrite(final_path_, "the encoder failed", err);
        // From encoder ticks to the stream's: with 1/25 and 1/12800, pts 3 becomes 1536.
        av_packet_rescale_ts(s.packet.get(), s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next receive.
        err = av_interleaved_write_frame(s.format.get(), s.packet.get());
        if (err < 0) FailWrite(final_path_, "cannot write", err);
        (void)flush;
    }
}

void VideoWriter::Write(const PF_EffectWorld& world) {
    State& s = *s_;
    // Dropped frames are still counted, so the check expects more than the file holds: keeping 2
    // of 5 leaves sent_ at 5.
    if (s.fault.keep_frames >= 0 && sent_ >= s.fault.keep_frames) {
        ++sent_;
        return;
    }
    // The encoded size can differ from the world's where the codec needs even sides; such frames
    // take the FlattenWorld path even when opaque.
    const bool pad = s.width != world.width || s.height != world.height;
    // A codec without alpha takes an opaque frame as it is: the scaler
    // leaves alpha out.
    const bool flatten = !s.encoding.alpha && !Opaque(world);
    // Warns once per file, and not at all when a background was chosen.
    if (flatten && !s.flattened && !s.video.options.background) {
        Warn(final_path_ + ": frame " + std::to_string(sent_) +
             " and others with transparent parts are flattened onto black: " + CodecName(codec_) +
             " has no alpha (prores-4444, ffv1 and vp9 keep it; --background picks the colour)");
    }
    s.flattened = s.flattened || flatten;
    AVFrame* picture = s.pictures.Free();
    if (picture == nullptr) FailWrite(final_path_, "the encoder failed", AVERROR(ENOMEM));
    bool converted = false;
    if (flatten || pad) {
        FlattenWorld(world, s.width, s.height, s.encoding.alpha,
                     s.video.options.background.value_or(std::array<std::uint8_t, 3>{0, 0, 0}),
                     s.samples, s.scratch);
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
    const int err = avcodec_send_frame(s.codec.get(), picture);
    if (err < 0) FailWrite(final_path_, "the encoder failed", err);
    // Emptying the encoder after each frame leaves it ready to accept the next one.
    Drain(false);
    ++sent_;
    // sent_ already includes this frame, so the sound is written up to the frame's end.
    if (s.audio) s.audio->WriteUntil(sent_);
}

void VideoWriter::Finish() {
    State& s = *s_;
    if (s.finished) throw OutputError(final_path_ + ": the video was already finished");
    // Set before any work, so a Finish that failed cannot be run again.
    s.finished = true;
    // A null frame starts the flush; EOF means the encoder is already flushing and is accepted.
    int err = avcodec_send_frame(s.codec.get(), nullptr);
    if (err < 0 && err != AVERROR_EOF) FailWrite(final_path_, "the encoder failed", err);
    Drain(true);
    // The last sound packets must go in before the trailer.
    if (s.audio) s.audio->Finish(sent_);
    err = av_write_trailer(s.format.get());
    if (err < 0) FailWrite(final_path_, "cannot write the video's end", err);
    // Output is buffered, so an earlier write error may show only here, and the close below can
    // still fail on the final flush.
    if (s.format->pb != nullptr && s.format->pb->error < 0) {
        FailWrite(final_path_, "cannot write", s.format->pb->error);
    }
    err = avio_closep(&s.format->pb);
    if (err < 0) FailWrite(final_path_, "cannot write", err);
    // Cut after the close and before the check, so the check meets the empty file.
    if (s.fault.empty && truncate(path_.c_str(), 0) != 0) {
        throw OutputError(final_path_ + ": cannot cut: " + std::strerror(errno));
    }
    CheckWritten();
}

void VideoWriter::CheckWritten() { CheckVideoFile(path_, final_path_, sent_); }

}  // namespace vorlant
