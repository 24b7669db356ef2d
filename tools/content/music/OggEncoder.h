// Encodes 44.1 kHz 16-bit stereo samples as an Ogg Vorbis file with libvorbisenc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace music {

// Quality on libvorbisenc's scale (-0.1 .. 1.0). From 0.6 up the encoder applies no lowpass, so
// the cymbals' 17 to 19 kHz band survives.
constexpr float kVorbisQuality = 0.6f;

// Writes `pcm` (interleaved left/right) to `path`. Throws std::runtime_error on failure.
void writeOggVorbis(const std::string& path, const std::vector<std::int16_t>& pcm, float quality,
                    const std::string& title);

} // namespace music
