/*
 * Chooses an output for rendered frames from its path and writes them so that a final name appears
 * only once its content is complete. MakeSink picks a numbered sequence, a single image or a
 * video; Open must then succeed before any Write, and Finish or Abort ends the render and lets go
 * of the folder lock. The image sinks make and commit one TempFile per frame, while the video sink
 * keeps one TempFile and one encoder from Open to the end.
 */
#include "vorlant/io/FrameSink.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "vorlant/run/Errors.h"
#include "vorlant/io/FramePattern.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"
#include "vorlant/io/VideoWriter.h"
#include "vorlant/run/Interrupt.h"
#include "refhost/world/World.h"

namespace vorlant {
namespace {

namespace fs = std::filesystem;

// A bare file name has no parent path, so "a.png" gives "." and not an empty folder name.
std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

void RefuseExisting(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link whose target is gone still
    // counts as existing.
    if (fs::exists(fs::symlink_status(path, ec))) {
        throw UsageError(path + ": exists; give --overwrite to replace it");
    }
}

// "frame 4" or "frames 0-41".
std::string FrameRange(std::int64_t first, std::int64_t last) {
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + "-" + std::to_string(last);
}

// The folder made, writable, locked and rid of stale temporary files, in
// that order: the lock comes before the check for existing outputs, so two
// renders cannot both find the names free. The lock holds the folder open;
// every frame is made in the folder held.
std::unique_ptr<FolderLock> TakeFolder(const std::string& folder) {
    std::vector<std::string> made = PrepareOutputFolder(folder);
    auto lock = std::make_unique<FolderLock>(folder);
    lock->RemoveIfEmptyOnRelease(std::move(made));
    // Done only with the lock held, so the temporary files of another render still at work in this
    // folder are not removed.
    RemoveStaleTempFiles(*lock->folder());
    return lock;
}

// Each frame is an independent file. Concurrent Write calls share only the pattern, the folder
// lock and the overwrite flag, which they just read, and the counters, which mutex_ guards.
class SequenceSink final : public FrameSink {
public:
    explicit SequenceSink(FramePattern pattern) : pattern_(std::move(pattern)) {}

    bool RandomAccess() const override { return true; }

    std::vector<std::string> Existing(std::int64_t first, std::int64_t last) const override {
        std::vector<std::string> paths;
        std::error_code ec;
        const std::string folder = pattern_.Folder();
        // A folder that does not exist yet holds no outputs; Open makes it later.
        if (!fs::is_directory(folder, ec)) return paths;
        // A folder that can be written but not listed (mode -wx) would hide
        // existing frames.
        if (DIR* dir = opendir(folder.c_str())) {
            closedir(dir);
        } else {
            throw OutputError(folder + ": cannot list the output folder: " +
                              std::strerror(errno));
        }
        // Goes through the files present and not through the range, so a huge range costs no more
        // than a small one.
        for (const std::int64_t n : pattern_.Scan()) {
            if (n >= first && n <= last) paths.push_back(pattern_.Path(n));
        }
        return paths;
    }

    void Open(std::int64_t first, std::int64_t last, bool overwrite) override {
        overwrite_ = overwrite;
        // The last number has the most digits, so its name is the longest: for %d and frames 0 to
        // 1000, "1000" against "0". Negative numbers are raised to 0 because Path takes none.
        CheckOutputName(pattern_.Path(std::max<std::int64_t>(last, 0)));
        CheckOutputName(pattern_.Path(std::max<std::int64_t>(first, 0)));
        if (!overwrite) {
            // This first look happens before TakeFolder, so a refused render has neither made nor
            // locked a folder. The same test after the lock catches files that appeared in
            // between.
            for (const std::string& path : Existing(first, last)) RefuseExisting(path);
        }
        lock_ = TakeFolder(pattern_.Folder());
        if (!overwrite) {
            for (const std::string& path : Existing(first, last)) RefuseExisting(path);
        }
    }

    void Write(std::int64_t k, const refhost::SampleImage& image) override {
        TempFile file(lock_->folder(), pattern_.Path(k));
        // Encoded in memory from the final path, not the temporary one; if this throws, nothing
        // has been put under the final name.
        const std::vector<unsigned char> bytes = EncodeImage(file.final_path(), image);
        file.Write(bytes.data(), bytes.size());
        file.Commit(overwrite_);
        // Counted only after Commit, so Abort reports just the frames that are in place.
        std::lock_guard<std::mutex> lock(mutex_);
        // The first frame sets both ends outright. Taking the minimum with the initial 0 would
        // leave lowest_ at 0 even when the render starts at frame 5.
        lowest_ = written_ == 0 ? k : std::min(lowest_, k);
        highest_ = written_ == 0 ? k : std::max(highest_, k);
        ++written_;
    }

    // Every frame was committed by its own Write, so only the lock is left to release.
    void Finish() override { lock_.reset(); }

    void Abort() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (written_ == 0) {
            // Compares the span with the count to tell a solid run from one with holes: frames 3,
            // 4, 5 span 3 and count 3, but 3, 4, 6 span 4 and count 3. Threads finish out of
            // order, so holes are normal after a stop. This assumes that no frame is written
            // twice.
            ReportStopOutcome("no frames were written");
        } else if (highest_ - lowest_ + 1 == written_) {
            ReportStopOutcome(FrameRange(lowest_, highest_) + " are complete in " +
                              pattern_.text());
        } else {
            ReportStopOutcome(std::to_string(written_) + " frames between " +
                              std::to_string(lowest_) + " and " + std::to_string(highest_) +
                              " are complete in " + pattern_.text());
        }
        lock_.reset();
    }

private:
    FramePattern pattern_;
    bool overwrite_ = false;
    std::unique_ptr<FolderLock> lock_;
    // Guards written_, lowest_ and highest_; the two ends mean something only while written_ is
    // above 0.
    std::mutex mutex_;
    std::int64_t written_ = 0;
    std::int64_t lowest_ = 0;
    std::int64_t highest_ = 0;
};

// One image file holding the one frame a render writes.
class StillSink final : public FrameSink {
public:
    explicit StillSink(std::string path) : path_(std::move(path)) {}

    bool RandomAccess() const override { return true; }

    void CheckRange(std::int64_t first, std::int64_t last) const override {
        if (first != last) {
            throw UsageError("'" + path_ + "': one image holds one frame, not " +
                             FrameRange(first, last) +
                             "; pick one with --frames, or write a numbered sequence such as "
                             "out/frame_%04d" + fs::path(path_).extension().string());
        }
    }

    // The range is ignored because there is just one possible name.
    std::vector<std::string> Existing(std::int64_t, std::int64_t) const override {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path_, ec))) return {path_};
        return {};
    }

    void Open(std::int64_t first, std::int64_t last, bool overwrite) override {
        // Repeated here so that a wrong range is refused before the folder is made, even if the
        // caller did not call CheckRange.
        CheckRange(first, last);
        overwrite_ = overwrite;
        CheckOutputName(path_);
        if (!overwrite) RefuseExisting(path_);
        lock_ = TakeFolder(FolderOf(path_));
        if (!overwrite) RefuseExisting(path_);
    }

    void Write(std::int64_t k, const refhost::SampleImage& image) override {
        TempFile file(lock_->folder(), path_);
        const std::vector<unsigned char> bytes = EncodeImage(file.final_path(), image);
        file.Write(bytes.data(), bytes.size());
        file.Commit(overwrite_);
        written_ = k;
    }

    void Finish() override { lock_.reset(); }

    void Abort() override {
        ReportStopOutcome(written_ ? "frame " + std::to_string(*written_) + " is complete in " +
                                         path_
                                   : "no frames were written");
        lock_.reset();
    }

private:
    std::string path_;
    bool overwrite_ = false;
    std::unique_ptr<FolderLock> lock_;
    // Set once the image is in place. Optional, because frame 0 is a valid number and could not
    // stand for "nothing written".
    std::optional<std::int64_t> written_;
};

// All frames go through one encoder into one temporary file, so they must arrive in order from one
// thread; no member is guarded by a mutex.
class VideoSink final : public FrameSink {
public:
    VideoSink(std::string path, const SinkFormat& format)
        : path_(std::move(path)), format_(format) {}

    bool RandomAccess() const override { return false; }

    std::vector<std::string> Existing(std::int64_t, std::int64_t) const override {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path_, ec))) return {path_};
        return {};
    }

    void Open(std::int64_t, std::int64_t, bool overwrite) override {
        overwrite_ = overwrite;
        CheckOutputName(path_);
        if (!overwrite) RefuseExisting(path_);
        lock_ = TakeFolder(FolderOf(path_));
        if (!overwrite) RefuseExisting(path_);
        // The temporary file is made in the locked folder and before the encoder, which is given
        // its path to write to.
        file_ = std::make_unique<TempFile>(lock_->folder(), path_);
        writer_ = std::make_unique<VideoWriter>(
            file_->path(), path_,
            VideoFormat{format_.width, format_.height, format_.bits, format_.rate, format_.video});
    }

    // Through a world: the encoder takes worlds.
    void Write(std::int64_t k, const refhost::SampleImage& image) override {
        // Samples of more than 8 bits need a deep world, or the extra precision would be lost
        // before encoding.
        refhost::OwnedWorld world(image.width, image.height, image.bits > 8);
        refhost::SamplesToWorld(image, *world);
        WriteWorld(k, *world);
    }

    void WriteWorld(std::int64_t k, const PF_EffectWorld& world) override {
        // Remembers where the video starts, because the encoder only counts: with first_ 10 and 5
        // frames sent, Abort reports frames 10-14.
        if (writer_->frames_sent() == 0) first_ = k;
        try {
            writer_->Write(world);
        } catch (...) {
            // Tells Abort that the encoder has failed, so it does not try to complete the video
            // even when a stop signal has arrived.
            failed_ = true;
            throw;
        }
    }

    void Finish() override {
        // The encoder must complete the container before Commit gives the file its final name; the
        // lock goes last, so the folder stays reserved until then.
        writer_->Finish();
        file_->Commit(overwrite_);
        lock_.reset();
    }

    void Abort() override {
        // writer_ is null when Open threw before the encoder was made; that counts as no frames
        // sent.
        const std::int64_t sent = writer_ ? writer_->frames_sent() : 0;
        // A partial video is kept only if a stop was requested, the encoder has not failed and at
        // least one frame went in. Other early ends discard it.
        if (InterruptSignal() != 0 && writer_ && !failed_ && sent > 0) {
            // Stopped on request: the frames sent so far make a whole video.
            try {
                writer_->Finish();
                file_->Commit(overwrite_);
                ReportStopOutcome(FrameRange(first_, first_ + sent - 1) + " are complete in " +
                                  path_);
                lock_.reset();
                return;
            } catch (const std::exception& e) {
                // Completing the video failed, so control goes on to the cleanup below; nothing is
                // thrown to the caller.
                ReportStopOutcome("nothing was kept: " + std::string(e.what()));
            }
        } else {
            ReportStopOutcome(sent > 0 ? "nothing was kept: " + path_ + " was not finished"
                                       : "no frames were written");
        }
        // The encoder goes before the file it writes to, and the lock last, so the temporary file
        // is removed while the folder is still held.
        writer_.reset();
        file_.reset();  // removes the temporary file
        lock_.reset();
    }

private:
    std::string path_;
    SinkFormat format_;
    bool overwrite_ = false;
    bool failed_ = false;
    std::int64_t first_ = 0;
    // Members are destroyed in reverse order of declaration, so lock_, file_, writer_ gives the
    // same teardown as Abort: encoder, file, lock. Keep this order.
    std::unique_ptr<FolderLock> lock_;
    std::unique_ptr<TempFile> file_;
    std::unique_ptr<VideoWriter> writer_;
};

}  // namespace

// The image sinks use this default, which forwards to their Write. VideoSink goes the other way,
// its Write calling its own WriteWorld, so a sink must implement at least one of the two
// directions itself to avoid endless recursion.
void FrameSink::WriteWorld(std::int64_t k, const PF_EffectWorld& world) {
    Write(k, refhost::WorldToSamples(world));
}

std::unique_ptr<FrameSink> MakeSink(const std::string& path, const SinkFormat& format) {
    if (path.empty()) throw UsageError("an empty output path");
    // A frame number is looked for first, so a numbered video name such as "out/%04d.mp4" is
    // refused here and never reaches the video branch.
    if (auto pattern = FramePattern::Parse(path)) {
        if (!IsWritableImagePath(path)) {
            throw UsageError("'" + path +
                             "': image sequences are written as .png, .tif, .tiff or .exr");
        }
        if (format.video.any()) {
            throw UsageError("'" + path +
                             "': --codec, --crf, --quality and --background are for video outputs");
        }
        return std::make_unique<SequenceSink>(std::move(*pattern));
    }
    // No conversion was found, so what remains is a plain name in which "%%" still has to be read
    // as '%'.
    const std::string file = FramePattern::Literal(path);
    if (IsWritableVideoPath(file)) {
        ChooseCodec(file, format.video);  // a codec the container cannot hold, before anything
        return std::make_unique<VideoSink>(file, format);
    }
    if (IsWritableImagePath(file)) return std::make_unique<StillSink>(file);
    throw UsageError("'" + path +
                     "': write a .png, .tif, .tiff or .exr image (numbered for a sequence), or a "
                     ".mp4, .mov, .mkv or .webm video");
}

}  // namespace vorlant
