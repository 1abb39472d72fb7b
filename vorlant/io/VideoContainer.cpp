/*
 * Picks the muxer by the final name's extension, dot included, and sets what it needs to know.
 * StartContainer comes first, and TagVideoStream needs a stream whose codec parameters are already
 * filled in, or its tag would be overwritten.
 */
#include "vorlant/io/VideoContainer.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace vorlant {

const char* MuxerFor(const std::string& ext) {
    if (ext == ".mp4") return "mp4";
    if (ext == ".mov") return "mov";
    if (ext == ".webm") return "webm";
    return "matroska";
}

int StartContainer(const std::string& url, const std::string& ext, LibAvOutput& out) {
    out.reset();
    AVFormatContext* made = nullptr;
    const int err = avformat_alloc_output_context2(&made, nullptr, MuxerFor(ext), url.c_str());
    if (err < 0 || made == nullptr) return err < 0 ? err : AVERROR(ENOMEM);
    out.reset(made);
    // Duplicated with libav's allocator because the context owns the string and frees it along
    // with itself.
    out->protocol_whitelist = av_strdup("file");
    if (out->protocol_whitelist == nullptr) {
        out.reset();
        return AVERROR(ENOMEM);
    }
    return 0;
}

void TagVideoStream(VideoCodec codec, const std::string& ext, AVStream& stream) {
    if (codec == VideoCodec::kH265 && ext != ".mkv") stream.codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    // Set for VP9 whatever the extension, matching the alpha format EncodingFor gives that codec.
    if (codec == VideoCodec::kVp9) av_dict_set(&stream.metadata, "alpha_mode", "1", 0);
}

void SetMuxerOptions(const std::string& ext, LibAvOptions& options) {
    if (ext == ".mp4") options.Set("movflags", "+faststart");
}

}  // namespace vorlant
