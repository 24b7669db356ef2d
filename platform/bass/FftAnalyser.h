// The 512-point magnitude spectrum that BASS_ChannelGetData returns for BASS_DATA_FFT512.
// Used by the audio stand-in and by the content tools that measure what the demo will read;
// KissFFT stays behind this header.
#pragma once

#include <memory>

namespace platform::bass {

constexpr int kSpectrumFrames = 512;
constexpr int kSpectrumBins = kSpectrumFrames / 2;
// |X_k| is divided by this, so that clipped sound gives values between 0 and 1 and a
// full-scale sine on a bin centre gives 0.25 there under the Hann window.
constexpr float kSpectrumScale = 1.0f / kSpectrumFrames;

class FftAnalyser {
public:
    FftAnalyser();
    ~FftAnalyser();
    FftAnalyser(const FftAnalyser&) = delete;
    FftAnalyser& operator=(const FftAnalyser&) = delete;

    // `samples`: kSpectrumFrames mono samples, oldest first. Writes kSpectrumBins magnitudes,
    // bin 0 (DC) first; bin k is k * 44100 / 512 Hz.
    void compute(const float* samples, float* magnitudes);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace platform::bass
