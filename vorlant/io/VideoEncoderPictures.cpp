/*
 * Keeps a pool of frames of one format and size for the encoder; Configure empties it, so pointers
 * from Free must not be used after that.
 */
#include "vorlant/io/VideoEncoderPictures.h"

namespace vorlant {

void EncoderPictures::Configure(AVPixelFormat format, int width, int height) {
    pictures_.clear();
    format_ = format;
    width_ = width;
    height_ = height;
}

AVFrame* EncoderPictures::Free() {
    for (const LibAvFrame& picture : pictures_) {
        // Writable means ours is the only reference left, so the encoder has finished with this
        // picture.
        if (av_frame_is_writable(picture.get())) return picture.get();
    }
    LibAvFrame picture(av_frame_alloc());
    if (picture == nullptr) return nullptr;
    picture->format = format_;
    picture->width = width_;
    picture->height = height_;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
    pictures_.push_back(std::move(picture));
    return pictures_.back().get();
}

}  // namespace vorlant
