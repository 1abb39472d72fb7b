// The sound of a video output: the audio streams of one input video, over
// the span of its frames that the output shows, muxed beside the output's
// video stream as its frames are written. A stream is copied packet for
// packet when the output's container takes its codec; otherwise it is
// decoded and encoded again (AAC into .mp4 and .mov, Opus into .webm and
// .mkv), cut to the sample. A copied stream is cut at its packets: those
// that overlap the span are kept, so it may start and end up to one packet
// (a few hundredths of a second) beyond the frames, as a cut by stream
// copy does. The time of the input's frame k is its video stream's start
// plus k frames at its rate, and the output's frame 0 is at time 0.
// What is done with each stream is AudioChoice.h; the streams are
// AudioCopiedStream.h and AudioEncodedStream.h.
#ifndef VORLANT_TOOL_IO_VIDEO_AUDIO_H
#define VORLANT_TOOL_IO_VIDEO_AUDIO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlant/io/Video.h"

struct AVFormatContext;

namespace vorlant {

// The audio streams of a video file, as "aac, 48000 Hz, stereo" (one entry
// each); empty for a file without audio, or one that is not read as video.
// Never throws: a file that cannot be opened is the video reader's to report.
std::vector<std::string> AudioStreamsOf(const std::string& path);

// The audio of one output video. One thread at a time.
class AudioTrack {
public:
    // Opens source.path and adds one output stream to out (whose header is
    // not yet written) for each of its audio streams. Throws InputError for
    // an input that cannot be read, OutputError naming final_path for an
    // encoder that cannot start. `notes` receives a line for each stream
    // encoded again ("audio stream 1 (pcm_s16le) is encoded as AAC: a .mp4
    // cannot hold pcm_s16le").
    AudioTrack(const AudioSource& source, AVFormatContext* out, const std::string& final_path,
               std::vector<std::string>& notes);
    ~AudioTrack();
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    // True when there is no audio stream to write.
    bool empty() const;

    // Writes the audio of the output's first `frames` frames that is not
    // yet written (interleaved with the video by the muxer). Throws
    // InputError for damaged audio, OutputError for a failed write.
    void WriteUntil(std::int64_t frames);

    // Writes the rest of the audio of `frames` frames and drains the
    // encoders: the audio then ends where the frames do. Throws as
    // WriteUntil does.
    void Finish(std::int64_t frames);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vorlant

#endif
