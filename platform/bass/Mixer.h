// The channels of the audio stand-in and the sound they hand to an output: decoding, mixing to
// 16-bit stereo, channel states, the position of the sound being heard and its spectrum.
// Internal to platform/bass. Every member takes the mixer's lock, so the output's thread and
// the caller's thread may use one mixer together.
//
// Heard position. A driven output hears exactly what it has been handed. A clocked output
// (a sound card) hears what it was handed minus what it still holds; between its callbacks the
// position runs on with the clock, and each callback pulls that running estimate and its pace
// gently towards the callback's figure (or sets it outright when far off, as after a stall), so
// the position moves steadily, never backwards while playing, even when the output's clock runs
// a little fast or slow.
#pragma once

#include "platform/bass/Bass.h"
#include "platform/bass/FftAnalyser.h"
#include "platform/bass/VorbisDecoder.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform::bass {

// Moments of the steady clock, in nanoseconds.
using Nanos = std::int64_t;

enum class Timing { driven, clocked };

class Mixer {
public:
    explicit Mixer(Timing timing);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Channel operations return a BASS_ERROR_* code, BASS_OK on success.
    HSTREAM add(std::unique_ptr<VorbisDecoder> decoder);
    int remove(HSTREAM handle);
    void removeAll();
    int play(HSTREAM handle, bool restart, Nanos now);
    int pause(HSTREAM handle, Nanos now);
    int state(HSTREAM handle, Nanos now, DWORD& active);
    int position(HSTREAM handle, Nanos now, std::uint64_t& frame);
    int setPosition(HSTREAM handle, std::uint64_t frame, Nanos now);
    int length(HSTREAM handle, std::uint64_t& frames);
    int spectrum(HSTREAM handle, Nanos now, float* magnitudes);

    // Hands `frames` frames of the playing channels to the output: 16-bit interleaved stereo
    // into `out` when it is not null. `held` is how many frames the output holds, not yet heard,
    // once it has these (0 for a driven output).
    void render(std::int16_t* out, std::uint32_t frames, Nanos now, std::uint32_t held);

    // While starved, playing channels hand nothing over and report that they are stalled.
    void setStarved(bool starved);

private:
    struct Channel;
    Channel* find(HSTREAM handle);
    std::uint64_t heardNow(Channel& channel, Nanos now);
    void moveTo(Channel& channel, std::uint64_t frame, Nanos now);
    void follow(Channel& channel, Nanos now, std::uint32_t held);
    void pausedSpectrum(Channel& channel, std::uint64_t heard, float* magnitudes);

    const Timing timing;
    std::mutex lock;
    std::unordered_map<HSTREAM, std::unique_ptr<Channel>> channels;
    HSTREAM nextHandle = 1;
    bool starved = false;
    FftAnalyser analyser;
    std::vector<float> decoded; // one channel's chunk, stereo
    std::vector<float> mixed;   // the sum of the channels' chunks, stereo
};

} // namespace platform::bass
