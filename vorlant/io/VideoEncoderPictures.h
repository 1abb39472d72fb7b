// The pictures given to a video encoder, reused: one the encoder still holds
// (its frame threads keep a reference until they are done) is left alone,
// and a new one made only when all are held, so no frame is copied or
// allocated once the encoder's threads are full.
#ifndef VORLANT_TOOL_IO_VIDEO_ENCODER_PICTURES_H
#define VORLANT_TOOL_IO_VIDEO_ENCODER_PICTURES_H

#include <vector>

#include "vorlant/io/LibAvHandles.h"

namespace vorlant {

class EncoderPictures {
public:
    // Pictures of this format and size.
    void Configure(AVPixelFormat format, int width, int height);

    // A picture that nothing else holds, owned here; nullptr when out of
    // memory.
    AVFrame* Free();

private:
    std::vector<LibAvFrame> pictures_;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace vorlant

#endif
