// The instruments of the demo's music: each call renders one note or hit into a stereo buffer,
// starting at a sample frame. The drums give the demo's spectrum-driven corners their throb: the
// kick's beater and the snare sound around 1 kHz (the bottom corners), and hi-hats and cymbals
// are bright up to 19 kHz (the top corners, at 17.6 and 18.4 kHz), as struck metal is, with
// nothing tuned to those bins. Standard library only.
#pragma once

#include "tools/content/music/Dsp.h"

#include <cstddef>
#include <cstdint>

namespace music {

enum class KickKind { Punch, Boom };

void renderKick(StereoBuffer& out, std::size_t frame, float velocity, KickKind kind);
void renderSnare(StereoBuffer& out, std::size_t frame, float velocity);
// A hi-hat: decaySeconds about 0.03 for a closed one, 0.25 for an open one.
void renderHat(StereoBuffer& out, std::size_t frame, float velocity, double decaySeconds,
               float pan);
void renderCrash(StereoBuffer& out, std::size_t frame, float velocity);
// A ride cymbal struck on its bow: a ping, then a wash that fades with decaySeconds.
void renderRide(StereoBuffer& out, std::size_t frame, float velocity, double decaySeconds,
                float pan);
// A cymbal swell that rises over `seconds` and stops at endFrame.
void renderSwell(StereoBuffer& out, std::size_t endFrame, double seconds, float velocity);

void renderBass(StereoBuffer& out, std::size_t frame, std::size_t length, int note, float velocity);
struct PadShape {
    double attackSeconds;
    double releaseSeconds;
    double cutoffHz;
};
void renderPad(StereoBuffer& out, std::size_t frame, std::size_t length, int note, float velocity,
               const PadShape& shape);
void renderLead(StereoBuffer& out, std::size_t frame, std::size_t length, int note, float velocity);
void renderBell(StereoBuffer& out, std::size_t frame, int note, float velocity, float pan);

} // namespace music
