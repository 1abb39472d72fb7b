/*
 * Reduces an animated GIF to a single frame rate. GifFrameDelays walks the file block by block and
 * collects one delay for each image; RateOfDelays counts such a list, picks one delay and turns it
 * into a fraction of frames per second. The two share no state: the list of delays is all that
 * passes between them. An unreadable file gives an empty list, which RateOfDelays in turn answers
 * with nothing.
 */
#include "vorlant/io/RateOfFrames.h"

#include <cstdio>
#include <map>
#include <memory>
#include <numeric>

namespace vorlant {

std::optional<FrameDelayRate> RateOfDelays(const std::vector<int>& delays) {
    if (delays.empty()) return std::nullopt;
    std::map<int, int> counts;
    // Short delays are replaced before counting, so a file mixing 0 and 10 has one entry here and
    // is not reported as uneven.
    for (const int d : delays) ++counts[d <= 1 ? 10 : d];
    int delay = 0;
    int most = 0;
    for (const auto& [d, n] : counts) {
        // The map runs from the shortest delay up, so >= lets the longer of two equally common
        // delays win: with 4 and 10 three times each, 10 is kept.
        if (n >= most) {
            delay = d;
            most = n;
        }
    }
    FrameDelayRate out;
    // The delay is at least 2 by now, so neither the gcd nor the denominator can be zero. A delay
    // of 4 gives gcd 4 and 25/1; a delay of 3 gives 100/3.
    const std::int64_t g = std::gcd(100, delay);
    out.rate = Rate{100 / g, delay / g};
    if (counts.size() > 1) {
        out.note = "its frames' delays are uneven (" + std::to_string(counts.begin()->first) +
                   " to " + std::to_string(counts.rbegin()->first) +
                   " hundredths of a second); its rate is that of the most common, " +
                   std::to_string(delay) + " (" + std::to_string(most) + " of " +
                   std::to_string(delays.size()) + " frames): " + RateText(out.rate) +
                   " fps, each frame shown for as long";
    }
    return out;
}

std::vector<int> GifFrameDelays(const std::string& path) {
    std::vector<int> delays;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                              std::fclose);
    if (!file) return delays;
    std::FILE* f = file.get();
    unsigned char header[13];
    if (std::fread(header, 1, sizeof(header), f) != sizeof(header) ||
        std::string(reinterpret_cast<char*>(header), 3) != "GIF") {
        return {};
    }
    const auto skip = [f](long bytes) { return std::fseek(f, bytes, SEEK_CUR) == 0; };
    // The sub-blocks that follow an extension or an image, to the empty one.
    const auto skip_blocks = [f, &skip] {
        for (;;) {
            const int size = std::fgetc(f);
            if (size == EOF) return false;
            if (size == 0) return true;
            if (!skip(size)) return false;
        }
    };
    // The low three bits hold the colour table's size as a power of two, less one, at three bytes
    // a colour: 7 means 256 colours, so 3 << 8 = 768 bytes.
    if ((header[10] & 0x80) && !skip(3L << ((header[10] & 7) + 1))) return {};
    int pending = 0;  // the delay of a Graphic Control Extension before the next image
    for (;;) {
        const int block = std::fgetc(f);
        // Stopping between blocks keeps the delays found so far; a file cut inside a block returns
        // an empty list instead.
        if (block == 0x3B || block == EOF) break;  // the trailer (or a cut file)
        if (block == 0x21) {
            const int label = std::fgetc(f);
            if (label == 0xF9) {
                unsigned char gce[6];
                if (std::fread(gce, 1, sizeof(gce), f) != sizeof(gce) || gce[0] != 4) return {};
                pending = gce[2] | gce[3] << 8;
                if (gce[5] != 0 && !skip_blocks()) return {};
            } else if (label == EOF || !skip_blocks()) {
                return {};
            }
        } else if (block == 0x2C) {
            unsigned char descriptor[9];
            if (std::fread(descriptor, 1, sizeof(descriptor), f) != sizeof(descriptor)) return {};
            if ((descriptor[8] & 0x80) && !skip(3L << ((descriptor[8] & 7) + 1))) return {};
            if (std::fgetc(f) == EOF || !skip_blocks()) return {};  // LZW code size, data
            delays.push_back(pending);
            // A delay belongs to the one image after it; without this reset, a later image lacking
            // its own extension would inherit it instead of getting 0.
            pending = 0;
        } else {
            return {};
        }
    }
    return delays;
}

}  // namespace vorlant
