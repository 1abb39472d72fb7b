/*
 * Copies whole RGB or grey pictures, or only the alpha plane of a YUV one, component by component.
 * CopyRgbIn and CopyRgbOut report whether they could do it, while the two alpha functions silently
 * do nothing when the format does not fit.
 */
#include "vorlant/io/VideoExactChannels.h"

namespace vorlant {

bool CopyRgbIn(const AVFrame& picture, const AVPixFmtDescriptor* desc, const InterleavedPixels& out) {
    const bool grey = desc->nb_components <= 2;
    const int colours = grey ? 1 : 3;
    FormatComponent comps[4];
    // All components are tested before the first is copied, so a false return here leaves out
    // untouched.
    for (int c = 0; c < desc->nb_components; ++c) {
        if (!SimpleComponent(desc, c, comps[c])) return false;
    }
    // A grey picture's single component fills red, green and blue alike.
    for (int ch = 0; ch < 3; ++ch) ReadComponent(picture, comps[grey ? 0 : ch], ch, out);
    if (HasAlpha(desc)) {
        // Alpha follows the colours, so its index is 1 for grey with alpha and 3 for RGB.
        ReadComponent(picture, comps[colours], 3, out);
    } else {
        FillFull(out, 3);
    }
    return true;
}

bool CopyRgbOut(const InterleavedPixels& in, const AVPixFmtDescriptor* desc, AVFrame& picture) {
    FormatComponent comps[4];
    for (int c = 0; c < desc->nb_components; ++c) {
        if (!SimpleComponent(desc, c, comps[c])) return false;
    }
    for (int ch = 0; ch < 3; ++ch) WriteComponent(in, ch, comps[ch], picture);
    if (HasAlpha(desc)) {
        // A negative position means the pixels have no alpha. The colours have already been
        // written to picture by then.
        if (in.at[3] < 0) return false;
        WriteComponent(in, 3, comps[3], picture);
    }
    return true;
}

void ReadAlphaPlane(const AVFrame& picture, const AVPixFmtDescriptor* desc, const InterleavedPixels& out) {
    FormatComponent alpha;
    if (HasAlpha(desc) && SimpleComponent(desc, desc->nb_components - 1, alpha)) {
        ReadComponent(picture, alpha, 3, out);
    }
}

void WriteAlphaPlane(const InterleavedPixels& in, const AVPixFmtDescriptor* desc, AVFrame& picture) {
    FormatComponent alpha;
    if (in.at[3] >= 0 && HasAlpha(desc) && SimpleComponent(desc, desc->nb_components - 1, alpha)) {
        WriteComponent(in, 3, alpha, picture);
    }
}

}  // namespace vorlant
