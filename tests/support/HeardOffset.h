// Measures how far the audio stand-in's heard position is from the sound a server's sink plays:
// music with sharp clicks at known frames plays through the stand-in while the sink's monitor is
// recorded with capture times; at many moments the stand-in's position is compared with the
// music frame the monitor received at that instant. Used by the real-server tests and by the
// audio_heard_offset command; it touches the audio stand-in and the server it is pointed at.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sound_server {

struct OffsetFigures {
    std::size_t moments = 0; // readings compared
    std::size_t clicks = 0;  // clicks found on the monitor
    double medianMs = 0.0;   // heard position minus the monitor's, signed
    double p95Ms = 0.0;      // of the offsets' sizes
    double maxMs = 0.0;
    // Each compared reading: seconds since the music started and its offset in ms.
    std::vector<std::pair<double, double>> series;
};

// Plays `seconds` of click music through the stand-in, which must be set to play on the server
// (see UsingServer), and records `monitorSource` meanwhile. Throws a std::string when the server
// cannot be used or the clicks are not all found on the monitor.
OffsetFigures measureHeardOffset(const std::string& monitorSource, double seconds);

// "median ... ms, p95 ... ms, max ... ms over ... moments (... clicks)".
std::string describe(const OffsetFigures& figures);

} // namespace sound_server
