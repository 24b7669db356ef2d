// grumblefern-music OUT.ogg: composes and renders the demo's music and encodes it with Vorbis.
#include "content/ContentNames.h"
#include "tools/content/music/OggEncoder.h"
#include "tools/content/music/Song.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

// Runs the whole job from the command line: the song is rendered to float samples, converted to
// 16-bit and encoded to the path given as the single argument. A wrong argument count returns 2
// before any rendering starts, while an exception from rendering or encoding is printed to stderr
// and returns 1. The reported encoding time includes the conversion, since toPcm16 runs after the
// second clock reading.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: grumblefern-music OUT.ogg\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const music::StereoBuffer mix = music::renderSong();
        const auto rendered = std::chrono::steady_clock::now();
        music::writeOggVorbis(argv[1], music::toPcm16(mix), music::kVorbisQuality,
                              std::string(demo_content::kMusicTitle));
        const auto encoded = std::chrono::steady_clock::now();
        using Seconds = std::chrono::duration<double>;
        std::printf(
            "grumblefern-music: %s, %.1f s of music; rendered in %.2f s, encoded in %.2f s\n",
            argv[1], static_cast<double>(mix.frames()) / music::kSampleRate,
            Seconds(rendered - start).count(), Seconds(encoded - rendered).count());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "grumblefern-music: %s\n", error.what());
        return 1;
    }
}
