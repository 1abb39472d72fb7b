// One audio stream of an AudioTrack (VideoAudio.h): an input audio stream
// and the output stream it is written to, copied (AudioCopiedStream.h) or
// encoded again (AudioEncodedStream.h). Times are in AV_TIME_BASE units;
// the span is the part of the input the output's frames show, and its
// start is the output's time 0. One thread at a time.
#ifndef VORLANT_TOOL_IO_AUDIO_STREAM_H
#define VORLANT_TOOL_IO_AUDIO_STREAM_H

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace vorlant {

// The files a track's streams read from and write to, and how their faults
// are told.
struct AudioFiles {
    std::string path;                // the input
    std::string final_path;          // the output, as the user named it
    AVFormatContext* out = nullptr;  // the output's muxer, owned by its writer

    // Throw InputError naming path, OutputError naming final_path, with the
    // libraries' reason for `error`.
    [[noreturn]] void FailInput(const std::string& what, int error) const;
    [[noreturn]] void FailOutput(const std::string& what, int error) const;

    // Hands p to the muxer, which interleaves it with the other streams.
    // Throws OutputError for a failed write.
    void Write(AVPacket* p) const;
};

class AudioStream {
public:
    virtual ~AudioStream() = default;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // The input stream, whose packets the track hands to this one.
    const AVStream& input() const { return *in_; }

    // One packet of the input stream, which starts at start_us and ends at
    // end_us, read before the time the track reads to; a copied stream
    // keeps it only if it overlaps the span and starts before copy_until_us.
    // The packet stays the caller's.
    virtual void Take(AVPacket* packet, std::int64_t start_us, std::int64_t end_us,
                      std::int64_t copy_until_us) = 0;

    // Writes what the stream holds of the span's first span_us.
    virtual void WriteUntil(std::int64_t span_us) = 0;

    // Writes the rest of the span's first span_us, the last of the input
    // being taken: the stream then ends there.
    virtual void Finish(std::int64_t span_us) = 0;

protected:
    // in: an audio stream of the input's demuxer; t0_us: the span's start.
    AudioStream(const AudioFiles& files, AVStream* in, std::int64_t t0_us);

    // Adds the output stream, with parameters from `fill` (0 or the
    // library's error), the input's disposition and its metadata. Throws
    // OutputError when it cannot be added.
    template <typename Fill>
    void AddOutput(Fill fill) {
        out_ = NewOutput();
        const int err = fill(*out_);
        if (err < 0) files_.FailOutput("cannot start its audio", err);
        TagOutput();
    }

    const AudioFiles& files_;
    AVStream* in_;
    AVStream* out_ = nullptr;
    std::int64_t t0_;  // the span's start, in the input stream's time base

private:
    AVStream* NewOutput();
    void TagOutput();
};

}  // namespace vorlant

#endif
