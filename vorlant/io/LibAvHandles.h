// Owning handles for what the FFmpeg libraries allocate: each frees its
// object with the library's own call when it goes out of scope, so that
// every path out of a function, a thrown error included, releases what was
// allocated on it. A null handle frees nothing.
#ifndef VORLANT_TOOL_IO_LIB_AV_HANDLES_H
#define VORLANT_TOOL_IO_LIB_AV_HANDLES_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <memory>

#include "vorlant/io/LibAv.h"

namespace vorlant {

struct LibAvFree {
    // An input's demuxer: closed, and forgotten by the log (LibAvEndedEarly).
    void operator()(AVFormatContext* input) const {
        ForgetLibAvContext(input);
        avformat_close_input(&input);
    }
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// A demuxer opened with avformat_open_input.
using LibAvInput = std::unique_ptr<AVFormatContext, LibAvFree>;
using LibAvCodec = std::unique_ptr<AVCodecContext, LibAvFree>;
using LibAvPacket = std::unique_ptr<AVPacket, LibAvFree>;
using LibAvFrame = std::unique_ptr<AVFrame, LibAvFree>;
using LibAvResampler = std::unique_ptr<SwrContext, LibAvFree>;
using LibAvAudioFifo = std::unique_ptr<AVAudioFifo, LibAvFree>;

// A muxer made with avformat_alloc_output_context2: its file (if opened) is
// closed without a trailer, then the context freed. Finishing a file is the
// owner's work (av_write_trailer, avio_closep, each result checked).
struct LibAvFreeOutput {
    void operator()(AVFormatContext* output) const {
        avio_closep(&output->pb);
        avformat_free_context(output);
    }
};
using LibAvOutput = std::unique_ptr<AVFormatContext, LibAvFreeOutput>;

// Options for one call that takes an AVDictionary**; freed afterwards,
// with whatever the call left in it.
class LibAvOptions {
public:
    LibAvOptions() = default;
    ~LibAvOptions() { av_dict_free(&dict_); }
    LibAvOptions(const LibAvOptions&) = delete;
    LibAvOptions& operator=(const LibAvOptions&) = delete;

    void Set(const char* key, const char* value) { av_dict_set(&dict_, key, value, 0); }
    void Set(const char* key, std::int64_t value) { av_dict_set_int(&dict_, key, value, 0); }
    AVDictionary** get() { return &dict_; }

private:
    AVDictionary* dict_ = nullptr;
};

}  // namespace vorlant

#endif
