/*
 * Fills a world from one decoded picture by one of two routes. RGB formats go to CopyRgbIn first,
 * which writes into the world directly; whatever it declines, and everything that is not RGB, is
 * scaled into planes held in scratch and then moved across. The plane passes set alpha to full, so
 * ReadAlphaPlane has to come after them or its values would be overwritten.
 */
#include "vorlant/io/VideoPixels.h"

#include "refhost/world/World.h"
#include "vorlant/io/VideoExactChannels.h"
#include "vorlant/io/VideoFrameViews.h"
#include "vorlant/io/VideoPlanes.h"

namespace vorlant {

bool PictureToWorld(const AVFrame& picture, const ColourTags& colour, PF_EffectWorld& world,
                    Scaler& scaler, refhost::SampleImage& scratch) {
    if (picture.width != world.width || picture.height != world.height) return false;
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) return false;
    const InterleavedPixels out = OfWorld(world);
    if (IsRgb(desc) && CopyRgbIn(picture, desc, out)) return true;

    // Planes first, then one pass into the world's A, R, G, B channels:
    // 8-bit ones moved, 16-bit ones mapped exactly (swscale has no 0..32768
    // format).
    const bool deep = refhost::IsDeep(world);
    // The planes take the world's depth, not the picture's: a 10-bit picture read into an 8-bit
    // world is scaled straight to GBRP.
    SwsContext* sws = scaler.Get(format, deep ? AV_PIX_FMT_GBRP16LE : AV_PIX_FMT_GBRP,
                                 picture.width, picture.height, colour, true);
    LibAvFrame planes = ViewPlanes(scratch, picture.width, picture.height, deep ? 16 : 8);
    const bool done = RunScaler(sws, planes.get(), &picture);
    if (done && deep) PlanesToWorld16(*planes, world);
    if (done && !deep) PlanesToWorld8(*planes, world);
    if (!done) return false;
    ReadAlphaPlane(picture, desc, out);
    return true;
}

}  // namespace vorlant
