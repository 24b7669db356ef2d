// One Ogg Vorbis stream decoded from bytes in memory into 44.1 kHz stereo sample frames, with
// sample-accurate seeking. The bytes stay the caller's and must outlive the decoder. Streams of
// other rates are converted by linear interpolation, other channel counts are mixed down to
// stereo. Internal to platform/bass: libvorbisfile stays behind this header.
#pragma once

#include "platform/bass/Bass.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::bass {

// Frames of the output, as the audio library's calls promise them.
constexpr std::uint32_t kOutputRate = kBassOutputRate;
constexpr std::uint32_t kOutputChannels = kBassOutputChannels;

class VorbisDecoder {
public:
    enum class OpenError { none, notVorbis, outOfMemory };

    // The decoder of those bytes, or null with the reason in `error`.
    static std::unique_ptr<VorbisDecoder> open(const unsigned char* data, std::size_t size,
                                               OpenError& error);
    ~VorbisDecoder();
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    // Length of the whole stream in output frames.
    std::uint64_t length() const;
    // The next output frame read() delivers.
    std::uint64_t position() const;

    // Writes up to `frames` interleaved stereo frames (nominally within -1..1). Returns the number
    // written: fewer than asked only at the end of the stream, or -1 when the stream's data cannot
    // be decoded any further.
    long read(float* out, std::uint32_t frames);

    // Moves to output frame `frame` (at most length()); false when the stream refuses.
    bool seek(std::uint64_t frame);

private:
    struct State;
    explicit VorbisDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

} // namespace platform::bass
