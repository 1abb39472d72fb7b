#include "vorlant/io/FrameSink.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "vorlant/cli/Errors.h"
#include "vorlant/io/FramePattern.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"

namespace vorlant {
namespace {

namespace fs = std::filesystem;

std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

void RefuseExisting(const std::string& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) {
        throw UsageError(path + ": exists; give --overwrite to replace it");
    }
}

class SequenceSink final : public FrameSink {
public:
    explicit SequenceSink(FramePattern pattern) : pattern_(std::move(pattern)) {}

    bool RandomAccess() const override { return true; }

    std::vector<std::string> Existing(std::int64_t first, std::int64_t last) const override {
        std::vector<std::string> paths;
        std::error_code ec;
        if (!fs::is_directory(pattern_.Folder(), ec)) return paths;
        for (const std::int64_t n : pattern_.Scan()) {
            if (n >= first && n <= last) paths.push_back(pattern_.Path(n));
        }
        return paths;
    }

    void Open(std::int64_t first, std::int64_t last, bool overwrite) override {
        overwrite_ = overwrite;
        if (!overwrite) {
            for (const std::string& path : Existing(first, last)) RefuseExisting(path);
        }
        PrepareOutputFolder(pattern_.Folder());
    }

    void Write(std::int64_t k, const SampleImage& image) override {
        TempFile file(pattern_.Path(k));
        WriteImage(file.path(), file.final_path(), image);
        file.Commit(overwrite_);
    }

    void Finish() override {}
    void Abort() override {}

private:
    FramePattern pattern_;
    bool overwrite_ = false;
};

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
        if (!overwrite) RefuseExisting(path_);
        FfmpegProgram("ffmpeg", true);  // before anything is made
        PrepareOutputFolder(FolderOf(path_));
        file_ = std::make_unique<TempFile>(path_);
        writer_ = std::make_unique<VideoWriter>(file_->path(), path_, format_.width,
                                                format_.height, format_.bits, format_.rate);
    }

    void Write(std::int64_t, const SampleImage& image) override { writer_->Write(image); }

    void Finish() override {
        writer_->Finish();
        file_->Commit(overwrite_);
    }

    void Abort() override {
        if (writer_) writer_->Abort();
        file_.reset();  // removes the temporary file
    }

private:
    std::string path_;
    SinkFormat format_;
    bool overwrite_ = false;
    std::unique_ptr<TempFile> file_;
    std::unique_ptr<VideoWriter> writer_;
};

}  // namespace

std::unique_ptr<FrameSink> MakeSink(const std::string& path, const SinkFormat& format) {
    if (path.empty()) throw UsageError("an empty output path");
    if (auto pattern = FramePattern::Parse(path)) {
        if (!IsWritableImagePath(path)) {
            throw UsageError("'" + path + "': image sequences are written as .png, .tif or .tiff");
        }
        return std::make_unique<SequenceSink>(std::move(*pattern));
    }
    const std::string file = FramePattern::Literal(path);
    if (IsWritableVideoPath(file)) return std::make_unique<VideoSink>(file, format);
    if (IsWritableImagePath(file)) {
        throw UsageError("'" + path +
                         "': an image output needs a frame number, as in out/frame_%04d.png");
    }
    throw UsageError("'" + path +
                     "': write a numbered .png, .tif or .tiff sequence, or a .mp4, .mov or .mkv "
                     "video");
}

}  // namespace vorlant
