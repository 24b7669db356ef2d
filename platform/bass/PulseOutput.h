// The output on a PulseAudio server (or PipeWire's PulseAudio server): a libpulse playback
// stream fed by the mixer from libpulse's own thread. Unlike SDL's audio, the server tells how
// much of what was written is not yet heard (its buffers, the sink's and the device's), so the
// mixer's heard position is the sample reaching the sink now. Internal to platform/bass; it
// touches only the mixer and libpulse.
#pragma once

#include "platform/bass/Mixer.h"

#include <memory>
#include <string>

namespace platform::bass {

class PulseOutput {
public:
    // Connects to the server the environment names (PULSE_SERVER, or the user's runtime
    // folder), never starting one. Null when there is none or it refuses a stream; `why` then
    // says what went wrong.
    static std::unique_ptr<PulseOutput> open(Mixer& mixer, std::string& why);
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Whether the environment leaves the choice of sound server to the stand-in: SDL_AUDIODRIVER
    // unset or naming PulseAudio. Any other driver (dummy, alsa, ...) is SDL's to open.
    static bool wanted();

private:
    struct Connection;
    explicit PulseOutput(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection;
};

} // namespace platform::bass
