// An audio stream copied packet for packet into an output whose container
// takes its codec. It is cut at its packets: those that overlap the span
// are kept, so it may start and end up to one packet (a few hundredths of a
// second) beyond the frames, as a cut by stream copy does; each is moved to
// its time from the span's start.
#ifndef VORLANT_TOOL_IO_AUDIO_COPIED_STREAM_H
#define VORLANT_TOOL_IO_AUDIO_COPIED_STREAM_H

#include "vorlant/io/AudioStream.h"

namespace vorlant {

class AudioCopiedStream final : public AudioStream {
public:
    // Adds the output stream, with the input's codec parameters, to
    // files.out (whose header is not yet written). Throws OutputError when it
    // cannot. files must outlive this stream.
    AudioCopiedStream(const AudioFiles& files, AVStream* in, std::int64_t t0_us);

    void Take(AVPacket* packet, std::int64_t start_us, std::int64_t end_us,
              std::int64_t copy_until_us) override;

    // Nothing to do: a copied packet is written as it is taken.
    void WriteUntil(std::int64_t) override {}
    void Finish(std::int64_t) override {}

private:
    std::int64_t t0_us_;
};

}  // namespace vorlant

#endif
