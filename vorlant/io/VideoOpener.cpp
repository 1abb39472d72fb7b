/*
 * Opens a local video file in stages and reports how far it got. OpenVideo runs them in order:
 * OpenVideoContainer opens the file, FirstVideoStream chooses the stream, VideoDecoderFor chooses
 * the decoder, and then the codec context is allocated, filled and opened. The first stage that
 * fails ends the run, and the result keeps what was made before it.
 */
#include "vorlant/io/VideoOpener.h"

namespace vorlant {

int OpenVideoContainer(const std::string& path, bool stream_info, LibAvInput& input) {
    input.reset();
    LibAvOptions options;
    SetLocalOnly(options.get());
    options.Set("format_whitelist", kVideoDemuxers);
    const std::string url = LocalFileUrl(path);
    AVFormatContext* opened = nullptr;
    int err = avformat_open_input(&opened, url.c_str(), nullptr, options.get());
    if (err < 0) return err;  // the library freed what it allocated
    input.reset(opened);
    // Success may be a positive number, so the return below folds it to 0.
    if (stream_info) err = avformat_find_stream_info(input.get(), nullptr);
    if (err < 0) input.reset();
    return err < 0 ? err : 0;
}

int FirstVideoStream(const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream* st = input.streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool HasVp9Alpha(const AVStream& stream) {
    const AVDictionaryEntry* alpha_mode = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
    return stream.codecpar->codec_id == AV_CODEC_ID_VP9 && alpha_mode != nullptr &&
           std::string(alpha_mode->value) == "1";
}

const AVCodec* VideoDecoderFor(const AVStream& stream) {
    const AVCodec* decoder = HasVp9Alpha(stream) ? avcodec_find_decoder_by_name("libvpx-vp9") : nullptr;
    // When this FFmpeg has no libvpx-vp9, the lookup by codec ID decides instead.
    return decoder != nullptr ? decoder : avcodec_find_decoder(stream.codecpar->codec_id);
}

OpenedVideo OpenVideo(const std::string& path, bool stream_info, DecoderThreads threads) {
    using Stop = OpenedVideo::Stop;
    OpenedVideo v;
    v.error = OpenVideoContainer(path, stream_info, v.input);
    // stop still holds its initial kContainer here.
    if (v.error < 0) return v;
    v.stream = FirstVideoStream(*v.input);
    if (v.stream < 0) {
        v.stop = Stop::kNoVideoStream;
        return v;
    }
    const AVStream& st = v.video();
    v.vp9_alpha = HasVp9Alpha(st);
    v.decoder = VideoDecoderFor(st);
    if (v.decoder == nullptr) {
        v.stop = Stop::kNoDecoder;
        return v;
    }
    v.codec.reset(avcodec_alloc_context3(v.decoder));
    if (v.codec == nullptr) {
        v.stop = Stop::kOutOfMemory;
        return v;
    }
    v.error = avcodec_parameters_to_context(v.codec.get(), st.codecpar);
    if (v.error < 0) {
        v.stop = Stop::kParameters;
        return v;
    }
    // The codec parameters carry no time base, so it is set separately.
    v.codec->pkt_timebase = st.time_base;
    if (threads == DecoderThreads::kOne) {
        v.codec->thread_count = 1;
    } else {
        // 0 lets the library choose the number of threads. Thread settings must be in place before
        // avcodec_open2.
        v.codec->thread_count = 0;
        v.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    v.error = avcodec_open2(v.codec.get(), v.decoder, nullptr);
    // On failure codec still holds the context that did not open, so test stop rather than codec.
    v.stop = v.error < 0 ? Stop::kDecoder : Stop::kOpened;
    return v;
}

}  // namespace vorlant
