/*
 * Decides from the two numbers alone whether an image size is acceptable, and words the refusal
 * for the caller's error.
 */
#include "vorlant/io/ImageFile.h"

#include <string>

#include "refhost/world/World.h"

namespace vorlant {

std::string CheckImageSize(std::int64_t width, std::int64_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0) return "image size " + size + " is empty or negative";
    // The sides are tested first, so huge values never reach the multiplication. A product of
    // exactly kMaxImagePixels passes.
    if (width > refhost::kMaxWorldSide || height > refhost::kMaxWorldSide ||
        width * height > kMaxImagePixels) {
        return "image size " + size + " is beyond the limit (sides up to " +
               std::to_string(refhost::kMaxWorldSide) + ", at most " +
               std::to_string(kMaxImagePixels) + " pixels)";
    }
    return {};
}


}  // namespace vorlant
