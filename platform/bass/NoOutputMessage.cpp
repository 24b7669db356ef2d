// The message for a machine with no sound output.
#include "platform/bass/NoOutputMessage.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace platform::bass {

namespace {

// The SDL drivers that were tried: those SDL_AUDIODRIVER names, else every driver built into
// SDL that it tries in turn (the silent disk and dummy drivers are only used when named).
std::string sdlDriversTried() {
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    std::string names;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const std::string name = SDL_GetAudioDriver(i);
        if (name != "disk" && name != "dummy") {
            names += (names.empty() ? "" : ", ") + name;
        }
    }
    return names.empty() ? "none built in" : names;
}

} // namespace

std::string noOutputMessage(const std::string& serverProblem, const std::string& sdlProblem) {
    std::string text = "No sound output was found. Tried: ";
    if (!serverProblem.empty()) {
        text += "the PulseAudio or PipeWire sound server (" + serverProblem + "); ";
    }
    text += "SDL audio drivers " + sdlDriversTried() + " (" +
            (sdlProblem.empty() ? "no device" : sdlProblem) + ").";
    text += " To run without sound, set SDL_AUDIODRIVER=dummy.";
    return text;
}

void reportNoOutput(const std::string& serverProblem, const std::string& sdlProblem) {
    std::fprintf(stderr, "%s\n", noOutputMessage(serverProblem, sdlProblem).c_str());
}

} // namespace platform::bass
