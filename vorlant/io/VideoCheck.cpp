#include "vorlant/io/VideoCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "vorlant/run/Errors.h"
#include "vorlant/io/LibAv.h"

namespace vorlant {

void CheckVideoFile(const std::string& path, const std::string& final_path,
                    std::int64_t frames_sent) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        throw OutputError(final_path + ": the encoder left no file: " + std::strerror(errno));
    }
    if (st.st_size == 0) {
        throw OutputError(final_path + ": the encoder wrote nothing, although it reported success");
    }
    // Read back as a player would: every packet demuxed and counted, and the
    // first frame decoded, which proves the stream's parameters. Every frame
    // went through the encoder and muxer with each result checked, so
    // decoding them all again would only repeat the encoder's own work.
    ClearLibAvLog();
    AVFormatContext* in = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVPacket* first = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t packets = 0;
    std::int64_t decoded = 0;
    std::string problem;
    int err = 0;
    auto done = [&] {
        av_frame_free(&frame);
        av_packet_free(&packet);
        av_packet_free(&first);
        avcodec_free_context(&dec);
        avformat_close_input(&in);
    };
    AVDictionary* options = nullptr;
    SetLocalOnly(&options);
    const std::string url = LocalFileUrl(path);
    err = packet && first && frame ? avformat_open_input(&in, url.c_str(), nullptr, &options) : AVERROR(ENOMEM);
    av_dict_free(&options);
    int stream = -1;
    if (err >= 0) {
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                stream = static_cast<int>(i);
                break;
            }
        }
        const AVCodec* decoder = nullptr;
        if (stream >= 0) decoder = avcodec_find_decoder(in->streams[stream]->codecpar->codec_id);
        if (decoder == nullptr) {
            err = AVERROR_DECODER_NOT_FOUND;
        } else {
            dec = avcodec_alloc_context3(decoder);
            err = dec ? avcodec_parameters_to_context(dec, in->streams[stream]->codecpar) : AVERROR(ENOMEM);
            if (err >= 0) {
                dec->thread_count = 1;  // the first frame comes out of the first packets
                err = avcodec_open2(dec, decoder, nullptr);
            }
        }
    }
    auto receive = [&]() {
        int r;
        while ((r = avcodec_receive_frame(dec, frame)) == 0) {
            if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                r = AVERROR_INVALIDDATA;
                break;
            }
            ++decoded;
            av_frame_unref(frame);
        }
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
    };
    while (err >= 0) {
        err = av_read_frame(in, packet);
        if (err == AVERROR_EOF) {
            err = 0;
            if (decoded == 0) {
                err = avcodec_send_packet(dec, nullptr);
                if (err >= 0) err = receive();
                if (err >= 0 && decoded == 0 && packets > 0) err = AVERROR_INVALIDDATA;
            }
            break;
        }
        if (err < 0) break;
        if (packet->stream_index == stream) {
            ++packets;
            if (decoded == 0) {
                err = avcodec_send_packet(dec, packet);
                if (err >= 0 && packets == 1) {
                    // Most streams open with a picture that decodes alone:
                    // ended there, the decoder hands it over at once instead
                    // of decoding the frames it would reorder it with.
                    err = av_packet_ref(first, packet);
                    if (err >= 0) err = avcodec_send_packet(dec, nullptr);
                    if (err >= 0) err = receive();
                    if (err >= 0 && decoded == 0) {
                        // This one does not: from the start again, decoding
                        // on until a frame comes.
                        avcodec_flush_buffers(dec);
                        err = avcodec_send_packet(dec, first);
                    }
                } else if (err >= 0) {
                    err = receive();
                }
            }
        }
        av_packet_unref(packet);
    }
    if (err < 0) {
        const std::string said = LibAvSaid();
        done();
        throw OutputError(final_path + ": the video written does not decode" +
                          (said.empty() ? " (" + LibAvErrorText(err) + ")" : said));
    }
    done();
    if (packets != frames_sent) {
        throw OutputError(final_path + ": the video written holds " + std::to_string(packets) +
                          " frames of the " + std::to_string(frames_sent) + " sent");
    }
}

}  // namespace vorlant
