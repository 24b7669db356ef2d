// A stand-in for the audio library that records the calls made to it and answers what the test
// sets, so that the player's handling of every result (every error code, every channel state)
// can be checked. Linked instead of platform_bass.
#pragma once

#include "platform/bass/Bass.h"

#include <string>
#include <vector>

namespace fake_bass {

struct Script {
    BOOL initResult = TRUE;
    HSTREAM createResult = 7;
    int errorCode = BASS_OK;
    DWORD active = BASS_ACTIVE_PLAYING;
    QWORD position = 0;
    std::vector<std::string> calls; // one line per call: the name and its arguments
};

Script& script();

} // namespace fake_bass
