#include "vorlant/io/VideoCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "vorlant/io/LibAv.h"
#include "vorlant/io/LibAvHandles.h"
#include "vorlant/io/VideoOpener.h"
#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

// The file exists and is not empty.
void CheckNotEmpty(const std::string& path, const std::string& final_path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        throw OutputError(final_path + ": the encoder left no file: " + std::strerror(errno));
    }
    if (st.st_size == 0) {
        throw OutputError(final_path + ": the encoder wrote nothing, although it reported success");
    }
}

// The file read back as a player would: every packet of its video demuxed
// and counted, and its first frame decoded. Each step returns 0 or the
// library's error.
class ReadBack {
public:
    std::int64_t packets() const { return packets_; }

    int Run(const std::string& path) {
        video_ = OpenVideo(path, false, DecoderThreads::kOne);
        if (video_.stop != OpenedVideo::Stop::kOpened) {
            return video_.error < 0 ? video_.error
                   : video_.stop == OpenedVideo::Stop::kOutOfMemory ? AVERROR(ENOMEM)
                                                                     : AVERROR_DECODER_NOT_FOUND;
        }
        packet_.reset(av_packet_alloc());
        first_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet_ || !first_ || !frame_) return AVERROR(ENOMEM);
        int err = 0;
        while (err >= 0) {
            err = av_read_frame(video_.input.get(), packet_.get());
            if (err == AVERROR_EOF) return AtEnd();
            if (err >= 0 && packet_->stream_index == video_.stream) err = Take(*packet_);
            av_packet_unref(packet_.get());
        }
        return err;
    }

private:
    // One packet of the video: counted, and decoded until a frame comes.
    int Take(AVPacket& packet) {
        ++packets_;
        if (decoded_ > 0) return 0;
        int err = avcodec_send_packet(codec(), &packet);
        if (err < 0) return err;
        if (packets_ > 1) return ReceiveFrames();
        // Most streams open with a picture that decodes alone: ended there,
        // the decoder hands it over at once instead of decoding the frames
        // it would reorder it with.
        err = av_packet_ref(first_.get(), &packet);
        if (err >= 0) err = avcodec_send_packet(codec(), nullptr);
        if (err >= 0) err = ReceiveFrames();
        if (err >= 0 && decoded_ == 0) {
            // This one does not: from the start again, decoding on until a
            // frame comes.
            avcodec_flush_buffers(codec());
            err = avcodec_send_packet(codec(), first_.get());
        }
        return err;
    }

    // The end of the packets: a stream that has not given its first frame
    // yet is drained for it.
    int AtEnd() {
        if (decoded_ > 0) return 0;
        int err = avcodec_send_packet(codec(), nullptr);
        if (err >= 0) err = ReceiveFrames();
        if (err >= 0 && decoded_ == 0 && packets_ > 0) err = AVERROR_INVALIDDATA;
        return err;
    }

    // The frames the decoder has ready; a picture it had to patch up is
    // damage.
    int ReceiveFrames() {
        int r;
        while ((r = avcodec_receive_frame(codec(), frame_.get())) == 0) {
            if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
                av_frame_unref(frame_.get());
                return AVERROR_INVALIDDATA;
            }
            ++decoded_;
            av_frame_unref(frame_.get());
        }
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
    }

    AVCodecContext* codec() const { return video_.codec.get(); }

    OpenedVideo video_;
    LibAvPacket packet_;
    LibAvPacket first_;  // the stream's first packet, sent again when it alone gave no frame
    LibAvFrame frame_;
    std::int64_t packets_ = 0;
    std::int64_t decoded_ = 0;
};

}  // namespace

void CheckVideoFile(const std::string& path, const std::string& final_path,
                    std::int64_t frames_sent) {
    CheckNotEmpty(path, final_path);
    // Every frame went through the encoder and muxer with each result
    // checked, so decoding them all again would only repeat the encoder's
    // own work: the first frame proves the stream's parameters.
    ClearLibAvLog();
    ReadBack read;
    const int err = read.Run(path);
    if (err < 0) {
        const std::string said = LibAvSaid();
        throw OutputError(final_path + ": the video written does not decode" +
                          (said.empty() ? " (" + LibAvErrorText(err) + ")" : said));
    }
    if (read.packets() != frames_sent) {
        throw OutputError(final_path + ": the video written holds " + std::to_string(read.packets()) +
                          " frames of the " + std::to_string(frames_sent) + " sent");
    }
}

}  // namespace vorlant
