/*
 * Maps each codec to its FFmpeg encoder, pixel format and options. The flags in Encoding must
 * agree with the format beside them, since EncodedSide and other users read the flags and not the
 * format.
 */
#include "vorlant/io/VideoEncoding.h"

namespace vorlant {

Encoding EncodingFor(VideoCodec codec, int bits) {
    switch (codec) {
    case VideoCodec::kH264: return {"libx264", AV_PIX_FMT_YUV420P, false, true, false};
    case VideoCodec::kH265:
        // Only H.265 and FFV1 follow the world's depth; the other codecs have one fixed format
        // whatever bits is.
        return {"libx265", bits > 8 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P, false, true, false};
    case VideoCodec::kProresHq: return {"prores_ks", AV_PIX_FMT_YUV422P10LE, false, true, false};
    case VideoCodec::kProres4444: return {"prores_ks", AV_PIX_FMT_YUVA444P10LE, true, false, false};
    case VideoCodec::kFfv1:
        return {"ffv1", bits > 8 ? AV_PIX_FMT_GBRAP16LE : AV_PIX_FMT_BGRA, true, false, true};
    case VideoCodec::kVp9: return {"libvpx-vp9", AV_PIX_FMT_YUVA420P, true, true, false};
    }
    // Reached only by a value outside the enumeration; it gets 8-bit FFV1.
    return {"ffv1", AV_PIX_FMT_BGRA, true, false, true};
}

int EncodedSide(const Encoding& encoding, int side) {
    // Rounds up, so no row or column is lost: 1919 gives 1920 / 2 * 2 = 1920, and 1920 gives 1921
    // / 2 * 2 = 1920, because integer division drops the half.
    return encoding.even ? (side + 1) / 2 * 2 : side;
}

void SetEncoderOptions(VideoCodec codec, const VideoOptions& o, AVCodecContext& c,
                       LibAvOptions& options) {
    switch (codec) {
    case VideoCodec::kH264:
        options.Set("preset", "veryfast");
        options.Set("crf", o.crf.value_or(18));
        break;
    case VideoCodec::kH265:
        options.Set("preset", "veryfast");
        options.Set("crf", o.crf.value_or(20));
        // No B-frames: Debian 12's libx265 hands back garbage timestamps for
        // a clip shorter than its B-frame delay (one or two frames), which
        // the muxers then refuse or, worse, write.
        options.Set("x265-params", "log-level=error:bframes=0");
        break;
    case VideoCodec::kProresHq:
    case VideoCodec::kProres4444:
        options.Set("profile", codec == VideoCodec::kProresHq ? "hq" : "4444");
        options.Set("vendor", "apl0");
        // Without a quality the encoder keeps its own rate control. With one, the flag makes it
        // use a fixed quantiser, which global_quality holds in lambda units, hence the factor.
        if (o.quality) {
            c.flags |= AV_CODEC_FLAG_QSCALE;
            c.global_quality = *o.quality * FF_QP2LAMBDA;
        }
        break;
    case VideoCodec::kFfv1:
        options.Set("level", "3");
        options.Set("slicecrc", "1");
        break;
    case VideoCodec::kVp9:
        options.Set("crf", o.crf.value_or(30));
        // A zero bitrate puts libvpx in constant quality mode; with a target bitrate, crf would
        // only be a lower limit on the quantiser.
        options.Set("b", "0");
        options.Set("deadline", "good");
        options.Set("cpu-used", "4");
        options.Set("row-mt", "1");
        break;
    }
}

}  // namespace vorlant
