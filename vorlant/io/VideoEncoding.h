// How each codec the tool writes is encoded: the FFmpeg encoder, the pixel
// format of its pictures and the encoder's options (presets, quality).
#ifndef VORLANT_TOOL_IO_VIDEO_ENCODING_H
#define VORLANT_TOOL_IO_VIDEO_ENCODING_H

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "vorlant/io/LibAvHandles.h"
#include "vorlant/io/Video.h"

namespace vorlant {

struct Encoding {
    const char* encoder;  // FFmpeg's name ("libx264")
    AVPixelFormat format;
    bool alpha;  // the pictures keep alpha
    bool even;   // chroma subsampling needs even sides
    bool rgb;    // the pictures store RGB, not YUV
};

// The encoding of codec for worlds of `bits` bits.
Encoding EncodingFor(VideoCodec codec, int bits);

// The sides of the encoded pictures for frames of this size: made even
// where the encoding needs it.
int EncodedSide(const Encoding& encoding, int side);

// Sets the encoder's options for codec (presets, CRF or quantiser from
// options, defaults otherwise): those of the encoder's private options in
// `encoder_options` (for avcodec_open2), the rest on the context.
void SetEncoderOptions(VideoCodec codec, const VideoOptions& options, AVCodecContext& context,
                       LibAvOptions& encoder_options);

}  // namespace vorlant

#endif
