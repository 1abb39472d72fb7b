// The tool's names for the reference host's conversions between file
// samples and world pixels (refhost/convert/PixelConvert.h), so that image
// and video I/O speak of SampleImage as before.
#ifndef VORLANT_TOOL_IO_PIXEL_CONVERT_H
#define VORLANT_TOOL_IO_PIXEL_CONVERT_H

#include "refhost/convert/PixelConvert.h"

namespace vorlant {

using refhost::FileToWorld16;
using refhost::Narrow16;
using refhost::SampleImage;
using refhost::SamplesToWorld;
using refhost::UnpremultiplySamples;
using refhost::Widen8;
using refhost::WorldToFile16;
using refhost::WorldToSamples;

}  // namespace vorlant

#endif
