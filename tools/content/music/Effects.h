// Effects applied to whole buses of the music: a ping-pong echo, a small room reverb and a
// gain curve (the kick's side-chain ducking). Standard library only.
#pragma once

#include "tools/content/music/Dsp.h"

#include <cstddef>
#include <vector>

namespace music {

// One bus feeding an effect at a level.
struct Send {
    const StereoBuffer* bus;
    float level;
};

// Adds to `out` an echo of the sends bouncing between the channels.
void addPingPongDelay(const std::vector<Send>& sends, StereoBuffer& out, std::size_t delayFrames,
                      float feedback, float wet);

// Adds to `out` a reverberated copy of the sends (parallel comb filters into series all-passes).
void addReverb(const std::vector<Send>& sends, StereoBuffer& out, float roomSize, float wet);

// Removes the DC offset (and rumble below about 15 Hz) with a first-order high-pass per channel;
// notes cut off mid-cycle otherwise leave the mix off-centre.
void removeDc(StereoBuffer& buffer);

// Multiplies every sample by a gain.
void scale(StereoBuffer& buffer, float gain);

// Multiplies every frame by the matching gain (frames past the curve's end keep their level).
void applyGainCurve(StereoBuffer& buffer, const std::vector<float>& gain);

// Mixes `in` into `out` at a gain.
void mixInto(StereoBuffer& out, const StereoBuffer& in, float gain);

} // namespace music
