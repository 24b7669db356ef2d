// Prints how far each flash of the real demo lands from its click, end to end: the demo under an
// X server of its own playing into a private PulseAudio server's null sink (see
// tests/support/FlashOffset.h). With GRUMBLEFERN_VERBOSE=1 every offset follows the figures.
//   app_flash_offset [seconds]   (default 20)
#include "tests/support/FlashOffset.h"
#include "tests/support/SoundServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (argc > 2 || seconds < 3.0 || seconds > 20.0) {
        std::fputs("usage: app_flash_offset [seconds, 3 to 20]\n", stderr);
        return 2;
    }
    const auto missing = sound_server::SoundServer::missingPrograms(sound_server::Kind::pulseaudio);
    if (!missing.empty()) {
        std::fprintf(stderr, "not installed: %s\n", missing.front().c_str());
        return 1;
    }
    try {
        sound_server::SoundServer server(sound_server::Kind::pulseaudio);
        const sound_server::FlashFigures figures =
            sound_server::measureFlashOffset(GRUMBLEFERN_EXECUTABLE, server, seconds);
        std::printf("%s\n", sound_server::describe(figures).c_str());
        const char* verbose = std::getenv("GRUMBLEFERN_VERBOSE");
        if (verbose != nullptr && std::strcmp(verbose, "1") == 0) {
            for (const double offset : figures.offsetsMs) {
                std::printf("%+8.2f ms\n", offset);
            }
        }
    } catch (const std::string& error) {
        std::fprintf(stderr, "app_flash_offset: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
