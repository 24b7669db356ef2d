// Picture and sound together, end to end: the real demo executable plays content whose flash
// track fires on the clicks of its music, on an X server of its own (Xvfb) and into a sound
// server's null sink. The screen's centre is read back many times a frame and the sink's monitor
// recorded, both on the steady clock, and each flash's first bright reading is compared with
// its click reaching the sink. The lag of the screen reading itself is measured first with a
// window of our own. Used by the flash-offset test and the app_flash_offset command; it touches
// a scratch folder, the processes it starts (which it ends) and the server it is given.
#pragma once

#include "tests/support/SoundServer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace sound_server {

struct FlashFigures {
    std::size_t clicks = 0;  // clicks compared (all heard on the monitor but the first)
    std::size_t flashes = 0; // of them, those with a flash near them
    double medianMs = 0.0;   // flash minus click, signed
    double p95Ms = 0.0;      // of the offsets' sizes
    double maxMs = 0.0;
    double grabLagMs = 0.0;    // median time from our own drawing to its first reading
    double grabPeriodMs = 0.0; // median time between two readings of the screen
    std::vector<double> offsetsMs;
};

// Runs `executable` for `seconds` of click music against `server`. Throws a std::string when a
// program does not start, the demo ends early or the monitor does not get every click.
FlashFigures measureFlashOffset(const std::string& executable, const SoundServer& server,
                                double seconds);

// "flash - click: median ... ms, p95 ... ms, max ... ms over ... clicks (... with a flash);
// screen reading: lag ... ms, every ... ms".
std::string describe(const FlashFigures& figures);

} // namespace sound_server
