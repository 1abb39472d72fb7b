// An audio stream decoded and encoded again, for an output whose container
// cannot take its codec: decoded, converted by swresample to the encoder's
// sample format, rate and channels, placed in the span sample by sample
// (samples before its start dropped, silence before audio that starts after
// it) in a FIFO, and handed to the encoder in its frames, cut to the sample
// at the span's end.
#ifndef VORLANT_TOOL_IO_AUDIO_ENCODED_STREAM_H
#define VORLANT_TOOL_IO_AUDIO_ENCODED_STREAM_H

#include "vorlant/io/AudioChoice.h"
#include "vorlant/io/AudioStream.h"
#include "vorlant/io/LibAvHandles.h"

namespace vorlant {

class AudioEncodedStream final : public AudioStream {
public:
    // Opens choice's decoder for in and its encoder (choice.way is kEncode),
    // and adds the output stream, with the encoder's parameters, to
    // files.out (whose header is not yet written). Throws InputError for a
    // decoder that cannot open, OutputError for an encoder or converter that
    // cannot start. files must outlive this stream.
    AudioEncodedStream(const AudioFiles& files, AVStream* in, std::int64_t t0_us,
                       const AudioChoice& choice);

    // Decodes the packet into the FIFO. Throws InputError for damaged audio.
    void Take(AVPacket* packet, std::int64_t start_us, std::int64_t end_us,
              std::int64_t copy_until_us) override;

    // Encodes the FIFO's samples of the span's first span_us in whole
    // encoder frames; the rest waits for more.
    void WriteUntil(std::int64_t span_us) override;

    // Drains the decoder and the converter, encodes all of the span's first
    // span_us (a last frame may be short) and drains the encoder.
    void Finish(std::int64_t span_us) override;

private:
    std::int64_t SamplesTo(std::int64_t span_us) const;
    void Decode(const AVPacket* p);
    void Place(AVFrame* frame);
    void PlaceSilence(std::int64_t samples);
    void Encode(std::int64_t target, bool last);
    void Receive();

    LibAvCodec decoder_;
    LibAvCodec encoder_;
    LibAvResampler resampler_;
    LibAvAudioFifo fifo_;
    LibAvFrame decoded_;
    LibAvFrame converted_;
    LibAvFrame chunk_;
    LibAvPacket packet_;           // what the encoder gives
    bool placed_ = false;          // the first samples' place in the span is known
    std::int64_t position_ = 0;    // the span's sample the FIFO's next one is
    std::int64_t encoded_ = 0;     // samples given to the encoder
    std::int64_t target_ = 0;      // the most samples of the span asked for yet
    int frame_size_ = 1024;
};

}  // namespace vorlant

#endif
