/*
 * Opens an input path as one of four kinds of frame source and reads frames from it by an index
 * counted from 0. Each constructor fills name_ and info_ from the file itself, so size, depth and
 * length are known before any frame is read. Stills and sequences open a file for each read and
 * can serve several threads; animated images and videos keep one reader behind a mutex. By default
 * ReadWorld converts what Read returns, while a video decodes into a world and builds Read on top
 * of that.
 */
#include "vorlant/io/FrameSource.h"

#include <mutex>

#include "vorlant/run/Errors.h"
#include "vorlant/io/FramePattern.h"
#include "vorlant/run/Warning.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/RateOfFrames.h"
#include "vorlant/io/VideoReader.h"
#include "refhost/world/World.h"

namespace vorlant {
namespace {

std::string FrameText(std::int64_t k) { return "frame " + std::to_string(k); }

// The same picture answers every index, and info_.frames stays empty because a still never ends.
class StillSource final : public FrameSource {
public:
    explicit StillSource(const std::string& path) : path_(path) {
        name_ = path;
        // Read at construction, so an unreadable file fails when it is opened; that is also why
        // Check has nothing left to do.
        header_ = ReadImageHeader(path);
        info_.width = header_.width;
        info_.height = header_.height;
        info_.deep = header_.bits > 8;
        info_.floating = header_.floating;
    }
    bool RandomAccess() const override { return true; }
    void Check(std::int64_t, std::int64_t) override {}
    refhost::SampleImage Read(std::int64_t) override { return ReadImage(path_, &header_); }
    std::vector<FileId> Files(std::int64_t, std::int64_t) const override {
        FileId id;
        // A file that cannot be identified gives an empty list, not an error.
        return IdentifyFile(path_, &id) ? std::vector<FileId>{id} : std::vector<FileId>{};
    }

private:
    std::string path_;
    ImageHeader header_;
};

// Frame k is the file numbered base_ + k. The numbers must run without a gap, so base_ and a count
// describe the whole sequence.
class SequenceSource final : public FrameSource {
public:
    explicit SequenceSource(FramePattern pattern) : pattern_(std::move(pattern)) {
        name_ = pattern_.text();
        const std::vector<std::int64_t> numbers = pattern_.Scan();
        if (numbers.empty()) throw InputError(name_ + ": no files match this pattern");
        base_ = numbers.front();
        std::int64_t count = 0;
        // Counts the unbroken run from the lowest number. Scan's result is ascending and has no
        // repeats, so the first mismatch is a gap: 5, 6, 8 gives base_ 5 and count 2, and number 7
        // is reported missing.
        while (static_cast<std::size_t>(count) < numbers.size() &&
               numbers[static_cast<std::size_t>(count)] == base_ + count) {
            ++count;
        }
        if (static_cast<std::size_t>(count) < numbers.size()) {
            throw InputError(name_ + ": " + pattern_.Path(base_ + count) +
                             " is missing from the sequence (it goes on to " +
                             pattern_.Path(numbers.back()) + ")");
        }
        info_.frames = count;
        info_.first_number = base_;
        // The first file sets the size and depth for the whole sequence; Check compares the other
        // files' sizes with it.
        first_header_ = ReadImageHeader(pattern_.Path(base_));
        info_.width = first_header_.width;
        info_.height = first_header_.height;
        info_.deep = first_header_.bits > 8;
        info_.floating = first_header_.floating;
    }

    bool RandomAccess() const override { return true; }

    void Check(std::int64_t first, std::int64_t last) override {
        // Testing last is enough for the end, since no index in the range is larger.
        RequireFrame(last);
        for (std::int64_t k = first; k <= last; ++k) {
            const std::string path = pattern_.Path(base_ + k);
            // Opens every file of the range, but for its header only, so a wrong size shows up
            // before rendering instead of midway.
            const ImageHeader header = ReadImageHeader(path);
            if (header.width != first_header_.width || header.height != first_header_.height) {
                throw InputError(path + ": " + FrameText(base_ + k) + " is " +
                                 std::to_string(header.width) + "x" +
                                 std::to_string(header.height) + ", the sequence is " +
                                 std::to_string(first_header_.width) + "x" +
                                 std::to_string(first_header_.height));
            }
        }
    }

    refhost::SampleImage Read(std::int64_t k) override {
        RequireFrame(k);
        // With base_ 5, index 2 reads the file numbered 7.
        return ReadImage(pattern_.Path(base_ + k), &first_header_);
    }

    std::vector<FileId> Files(std::int64_t first, std::int64_t last) const override {
        std::vector<FileId> ids;
        // Stops at the end of the sequence instead of throwing, so a range that runs too far
        // yields just the files there are.
        for (std::int64_t k = first; k <= last && k < *info_.frames; ++k) {
            FileId id;
            if (IdentifyFile(pattern_.Path(base_ + k), &id)) ids.push_back(id);
        }
        return ids;
    }

private:
    // Tests the upper end only; k must not be negative. The message gives the file's own number,
    // base_ + k, not the index.
    void RequireFrame(std::int64_t k) const {
        if (k >= *info_.frames) {
            throw InputError(name_ + ": " + FrameText(base_ + k) +
                             " is beyond the end (the sequence has " +
                             std::to_string(*info_.frames) + " frames, " +
                             pattern_.Path(base_) + " to " +
                             pattern_.Path(base_ + *info_.frames - 1) + ")");
        }
    }

    FramePattern pattern_;
    std::int64_t base_ = 0;
    ImageHeader first_header_;
};

// An animated image (a GIF of more than one frame): its frames in order,
// decoded one after the other from one open file.
class AnimatedSource final : public FrameSource {
public:
    AnimatedSource(const std::string& path, const ImageHeader& header, int frames)
        : path_(path), reader_(path, header) {
        name_ = path;
        info_.width = header.width;
        info_.height = header.height;
        info_.deep = header.bits > 8;
        info_.frames = frames;
        // Shown at its frames' own delays.
        if (const auto rate = RateOfDelays(GifFrameDelays(path))) {
            info_.rate = rate->rate;
            if (!rate->note.empty()) Warn(path + ": " + rate->note);
        }
    }

    bool RandomAccess() const override { return false; }

    void Check(std::int64_t, std::int64_t last) override { RequireFrame(last); }

    refhost::SampleImage Read(std::int64_t k) override {
        // Needs no lock, since info_ does not change after construction. It also makes the cast to
        // int below lossless: k is under a frame count that came in as an int.
        RequireFrame(k);
        std::lock_guard<std::mutex> lock(mutex_);
        return reader_.Read(static_cast<int>(k));
    }

    std::vector<FileId> Files(std::int64_t, std::int64_t) const override {
        FileId id;
        return IdentifyFile(path_, &id) ? std::vector<FileId>{id} : std::vector<FileId>{};
    }

private:
    void RequireFrame(std::int64_t k) const {
        if (k >= *info_.frames) {
            throw InputError(path_ + ": " + FrameText(k) + " is beyond the end (the image has " +
                             std::to_string(*info_.frames) + " frames)");
        }
    }

    std::string path_;
    std::mutex mutex_;
    ImageFrameReader reader_;
};

// Keeps one decoder that moves forward only. Reading in increasing order is cheap; asking for an
// earlier frame means opening the file again and decoding from the start.
class VideoSource final : public FrameSource {
public:
    explicit VideoSource(const std::string& path) : path_(path) {
        name_ = path;
        // Kept after its info has been read, so the first frames come from this reader without a
        // second opening.
        reader_ = std::make_unique<VideoReader>(path);
        video_ = reader_->info();
        // An empty text means that the size is acceptable.
        const std::string size_problem = CheckImageSize(video_.width, video_.height);
        if (!size_problem.empty()) throw InputError(path + ": " + size_problem);
        info_.width = video_.width;
        info_.height = video_.height;
        info_.deep = video_.deep;
        info_.frames = video_.frames;
        info_.frames_exact = video_.frames_exact;
        info_.rate = video_.rate;
    }

    bool RandomAccess() const override { return false; }

    // Refuses up front only what the container's index says is past the
    // end; an estimated length leaves the end to decoding.
    void Check(std::int64_t, std::int64_t last) override {
        // Indexes count from 0, so with 100 listed frames a last of 99 passes and 100 is refused.
        if (video_.frames_exact && last >= video_.frames) {
            throw InputError(path_ + ": " + FrameText(last) + " is beyond the end (the video has " +
                             std::to_string(video_.frames) + " frames)");
        }
    }

    // Used by Read alone; ReadWorld takes the world its caller supplies.
    void SetWorkingDepth(bool deep) override { deep_ = deep; }

    // Through a world of the working depth: a video's pictures convert to
    // worlds.
    refhost::SampleImage Read(std::int64_t k) override {
        refhost::OwnedWorld world(info_.width, info_.height, deep_);
        ReadWorld(k, *world);
        return refhost::WorldToSamples(*world);
    }

    void ReadWorld(std::int64_t k, PF_EffectWorld& world) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once the real end is known, later requests past it fail at once instead of decoding the
        // whole file again.
        if (ended_ && k >= *ended_) throw SourceEnded(path_, *ended_);
        // next() is the index of the frame the decoder will give next. If it is already past k,
        // only a new reader can reach k. reader_ is null when an earlier reopening threw, and this
        // call then tries again.
        if (!reader_ || reader_->next() > k) {
            reader_.reset();
            reader_ = std::make_unique<VideoReader>(path_);
        }
        // Frames before k are decoded, not converted.
        while (reader_->next() < k) {
            if (!reader_->SkipNext()) End();
        }
        if (!reader_->ReadNext(world)) End();
    }

    std::vector<FileId> Files(std::int64_t, std::int64_t) const override {
        FileId id;
        return IdentifyFile(path_, &id) ? std::vector<FileId>{id} : std::vector<FileId>{};
    }

private:
    // next() has stopped at the number of frames that decoded, which is the true length. Called
    // from ReadWorld with mutex_ held, since it writes ended_.
    [[noreturn]] void End() {
        ended_ = reader_->next();
        throw SourceEnded(path_, *ended_);
    }

    std::string path_;
    VideoInfo video_;
    bool deep_ = false;
    // Guards reader_ and ended_, which ReadWorld changes.
    std::mutex mutex_;
    std::unique_ptr<VideoReader> reader_;
    std::optional<std::int64_t> ended_;  // the frame count found by decoding to the end
};

}  // namespace

void FrameSource::ReadWorld(std::int64_t k, PF_EffectWorld& world) {
    const refhost::SampleImage image = Read(k);
    // The world was sized by the caller, so an image of another size, such as a sequence file that
    // differs from the first, is refused before its samples are converted.
    if (image.width != world.width || image.height != world.height) {
        throw InputError(name_ + ": " + FrameText(k) + " is " + std::to_string(image.width) + "x" +
                         std::to_string(image.height) + ", the source is " +
                         std::to_string(world.width) + "x" + std::to_string(world.height));
    }
    refhost::SamplesToWorld(image, world);
}

std::unique_ptr<FrameSource> OpenSource(const std::string& path) {
    if (path.empty()) throw UsageError("an empty input path");
    if (auto pattern = FramePattern::Parse(path)) {
        return std::make_unique<SequenceSource>(std::move(*pattern));
    }
    const std::string file = FramePattern::Literal(path);
    // Decided before CountImageFrames, so a video is never examined as an image.
    if (IsVideoPath(file)) return std::make_unique<VideoSource>(file);
    const int frames = CountImageFrames(file);
    // An image with a single frame, even a GIF, becomes a still and so has no end.
    if (frames > 1) {
        return std::make_unique<AnimatedSource>(file, ReadImageHeader(file), frames);
    }
    return std::make_unique<StillSource>(file);
}

}  // namespace vorlant
