// The output that a test or a tool drives by hand: no sound card, no thread; the heard position
// moves only when advanceDrivenOutput is called. Tests and the capture tool include this header;
// the demo's logic never does.
#pragma once

#include <cstdint>

namespace platform::bass {

// Chooses the driven output for the next BASS_Init (true) or the real one (false, the default).
void useDrivenOutput(bool driven);

// Plays `frames` sample frames (44.1 kHz stereo): the heard position moves by exactly that much.
// When `mixed` is not null it receives the 2 × frames interleaved 16-bit samples played.
void advanceDrivenOutput(std::uint32_t frames, std::int16_t* mixed = nullptr);

// While starved (true), the driven output gets no sound from its streams, as when a stream's
// data runs dry: playing streams stay where they are and report BASS_ACTIVE_STALLED until it is
// lifted (false).
void starveDrivenOutput(bool starved);

} // namespace platform::bass
