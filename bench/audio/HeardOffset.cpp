// Prints how far the audio stand-in's heard position is from what a sound server's sink plays:
// median, p95 and maximum over 60 readings a second (see tests/support/HeardOffset.h).
//   audio_heard_offset [pulseaudio|pipewire|current] [seconds]
// With GRUMBLEFERN_VERBOSE=1 every compared reading's time and offset follow the figures.
// pulseaudio and pipewire (the default: both, one after the other) start a private server with a
// null sink, as the tests do; current plays audible clicks on the server the environment names
// and records its default sink's monitor.
#include "tests/support/HeardOffset.h"
#include "tests/support/SoundServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void printSeries(const sound_server::OffsetFigures& figures) {
    const char* verbose = std::getenv("GRUMBLEFERN_VERBOSE");
    if (verbose == nullptr || std::strcmp(verbose, "1") != 0) {
        return;
    }
    for (const auto& [seconds, offset] : figures.series) {
        std::printf("%8.3f s %+8.2f ms\n", seconds, offset);
    }
}

int measureOn(sound_server::Kind kind, double seconds) {
    const std::vector<std::string> missing = sound_server::SoundServer::missingPrograms(kind);
    if (!missing.empty()) {
        std::fprintf(stderr, "not installed: %s\n", missing.front().c_str());
        return 1;
    }
    sound_server::SoundServer server(kind);
    sound_server::UsingServer playOnIt(server);
    const sound_server::OffsetFigures figures =
        sound_server::measureHeardOffset(server.monitorSource(), seconds);
    std::printf("heard position minus the sink's monitor on %s: %s\n", server.name(),
                sound_server::describe(figures).c_str());
    printSeries(figures);
    return 0;
}

int measureOnCurrent(double seconds) {
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    }
    const sound_server::OffsetFigures figures =
        sound_server::measureHeardOffset("@DEFAULT_MONITOR@", seconds);
    std::printf("heard position minus the default sink's monitor: %s\n",
                sound_server::describe(figures).c_str());
    printSeries(figures);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    const double seconds = argc > 2 ? std::max(3.0, std::atof(argv[2])) : 22.0;
    try {
        if (which == "current") {
            return measureOnCurrent(seconds);
        }
        if (which != "pulseaudio" && which != "pipewire" && which != "both") {
            std::fprintf(stderr, "usage: %s [pulseaudio|pipewire|current] [seconds]\n", argv[0]);
            return 2;
        }
        int status = 0;
        if (which != "pipewire") {
            status |= measureOn(sound_server::Kind::pulseaudio, seconds);
        }
        if (which != "pulseaudio") {
            status |= measureOn(sound_server::Kind::pipewire, seconds);
        }
        return status;
    } catch (const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    }
}
