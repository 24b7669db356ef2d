// What a user without any sound output is told on standard error when BASS_Init finds none:
// what was tried and how to run without sound. Internal to platform/bass; it touches only SDL's
// list of audio drivers and standard error.
#pragma once

#include <string>

namespace platform::bass {

// The text: `serverProblem` is why no sound server could be used (empty when none was tried),
// `sdlProblem` SDL's error from opening its audio.
std::string noOutputMessage(const std::string& serverProblem, const std::string& sdlProblem);

// Writes noOutputMessage to standard error.
void reportNoOutput(const std::string& serverProblem, const std::string& sdlProblem);

} // namespace platform::bass
