// The 512-point magnitude spectrum that BASS_ChannelGetData returns for BASS_DATA_FFT512.
// Internal to platform/bass: KissFFT stays behind this header.
#pragma once

#include <memory>

namespace platform::bass {

constexpr int kSpectrumFrames = 512;
constexpr int kSpectrumBins = kSpectrumFrames / 2;
// |X_k| is divided by this, so that clipped sound gives values between 0 and 1 and a
// full-scale sine on a bin centre gives 0.25 there under the Hann window.
constexpr float kSpectrumScale = 1.0f / kSpectrumFrames;

class Spectrum {
public:
    Spectrum();
    ~Spectrum();
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    // `samples`: kSpectrumFrames mono samples, oldest first. Writes kSpectrumBins magnitudes,
    // bin 0 (DC) first; bin k is k * 44100 / 512 Hz.
    void compute(const float* samples, float* magnitudes);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace platform::bass
