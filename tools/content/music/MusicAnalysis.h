// Measures the music the way the demo hears it: a 512-point FFT of the left/right average over a
// Hann window, magnitudes |X_k| / 512 (a full-scale sine on a bin centre reads 0.25), taken at a
// frame rate over the whole piece. Used to check the generated music's spectrum bands.
#pragma once

#include "platform/bass/FftAnalyser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int kFftSize = platform::bass::kSpectrumFrames;
constexpr int kSpectrumBins = platform::bass::kSpectrumBins;

struct DecodedMusic {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples; // interleaved
    std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

// Decodes an Ogg Vorbis file to 16-bit samples. Throws std::runtime_error on failure.
DecodedMusic decodeOggVorbis(const std::string& path);

// The demo's own analyser, fed from decoded music instead of the sound being played.
class SpectrumProbe {
public:
    // Magnitudes of the 512 stereo frames ending just before `endFrame` (missing ones are
    // silence), bins 0..255.
    std::array<float, kSpectrumBins> magnitudes(const std::vector<std::int16_t>& stereo,
                                                std::size_t endFrame);

private:
    platform::bass::FftAnalyser analyser_;
};

struct BandFigures {
    float min = 0, median = 0, max = 0;
};

struct SpectrumReport {
    std::array<int, 3> bins{12, 204, 214};
    std::array<BandFigures, 3> figures;
    double airShare = 0;   // share of the signal's power above 17 kHz
    double airLevelDb = 0; // power above 17 kHz relative to a full-scale sine
    std::size_t samplesTaken = 0;
};

// Samples the spectrum `perSecond` times a second from `fromSeconds` to `toSeconds` (the whole
// piece by default).
SpectrumReport measureSpectrum(const DecodedMusic& music, double perSecond,
                               double fromSeconds = 0.0, double toSeconds = 1e9);

} // namespace music
