/*
 * Writes a world or loose samples into a picture. Both functions hand RGB formats of three or more
 * components to CopyRgbOut and scale the rest. A 16-bit world first passes through planes in
 * scratch, while 8-bit worlds and samples are viewed as the scaler's source directly. Alpha
 * follows only after a successful scale, and is taken from the original pixels because the planes
 * carry none.
 */
#include "vorlant/io/VideoPixels.h"

#include "refhost/world/World.h"
#include "vorlant/io/VideoExactChannels.h"
#include "vorlant/io/VideoFrameViews.h"
#include "vorlant/io/VideoPlanes.h"

namespace vorlant {

bool WorldToPicture(const PF_EffectWorld& world, const ColourTags& colour, AVFrame& picture,
                    Scaler& scaler, refhost::SampleImage& scratch) {
    if (picture.width != world.width || picture.height != world.height) return false;
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return false;
    const InterleavedPixels in = OfWorld(world);
    // CopyRgbOut's answer is final here: a false goes back to the caller, whereas PictureToWorld
    // falls through to the scaler.
    if (IsRgb(desc) && desc->nb_components >= 3) return CopyRgbOut(in, desc, picture);
    bool done = false;
    if (refhost::IsDeep(world)) {
        // One exact pass into 16-bit planes, then the scaler.
        LibAvFrame planes = ViewPlanes(scratch, world.width, world.height, 16);
        if (planes != nullptr) {
            World16ToPlanes(world, *planes);
            SwsContext* sws =
                scaler.Get(AV_PIX_FMT_GBRP16LE, format, world.width, world.height, colour, false);
            done = RunScaler(sws, &picture, planes.get());
        }
    } else {
        // PF_Pixel8 holds alpha, red, green, blue in that order, which is what ARGB names, so
        // these rows need no pass into planes.
        SwsContext* sws =
            scaler.Get(AV_PIX_FMT_ARGB, format, world.width, world.height, colour, false);
        LibAvFrame src = ViewWorld(world, AV_PIX_FMT_ARGB);
        done = RunScaler(sws, &picture, src.get());
    }
    if (!done) return false;
    WriteAlphaPlane(in, desc, picture);
    return true;
}

bool SamplesToPicture(const refhost::SampleImage& image, const ColourTags& colour, AVFrame& picture,
                      Scaler& scaler) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return false;
    const InterleavedPixels in = OfSamples(image);
    if (IsRgb(desc) && desc->nb_components >= 3) return CopyRgbOut(in, desc, picture);
    const bool alpha_in = image.channels == 4;
    // Bits other than 8 count as 16, and a channel count other than 4 as RGB: 16 bits with 3
    // channels gives RGB48LE.
    const AVPixelFormat from = image.bits == 8 ? (alpha_in ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24)
                                               : (alpha_in ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGB48LE);
    SwsContext* sws = scaler.Get(from, format, image.width, image.height, colour, false);
    LibAvFrame src = ViewSamples(image, from);
    const bool done = RunScaler(sws, &picture, src.get());
    if (!done) return false;
    WriteAlphaPlane(in, desc, picture);
    return true;
}

}  // namespace vorlant
