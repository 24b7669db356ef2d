// The demo's piece of music, composed on the song's tempo map (content/Arrangement.h) and
// rendered by our own instruments: drums, bass, chords, bells and a lead.
// Standard library only.
#pragma once

#include "tools/content/music/Dsp.h"

#include <cstdint>
#include <vector>

namespace music {

// The whole piece, mixed and mastered, as float samples in [-1, 1].
StereoBuffer renderSong();

// Interleaved 16-bit samples (left, right, left, ...), clamped to the 16-bit range.
std::vector<std::int16_t> toPcm16(const StereoBuffer& mix);

// Frame (at 44.1 kHz) on which a beat of the song falls.
std::size_t frameAtBeat(double beat);

} // namespace music
