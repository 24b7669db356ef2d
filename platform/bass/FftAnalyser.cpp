// Hann window and KissFFT's real transform over 512 samples.
#include "platform/bass/FftAnalyser.h"

#include <kiss_fftr.h>

#include <cmath>
#include <new>
#include <numbers>

namespace platform::bass {

// Windows 512 samples, transforms them and scales the magnitudes; the plan and window are made
// once, but each compute overwrites the shared buffers, so calls on one analyser must not overlap.
struct FftAnalyser::State {
    kiss_fftr_cfg config = nullptr;
    float window[kSpectrumFrames];
    kiss_fft_scalar input[kSpectrumFrames];
    // The transform writes 257 bins, so the last, at half the sample rate, needs room here though
    // compute leaves it out.
    kiss_fft_cpx output[kSpectrumBins + 1];
};

FftAnalyser::FftAnalyser() : state(std::make_unique<State>()) {
    state->config = kiss_fftr_alloc(kSpectrumFrames, 0, nullptr, nullptr);
    if (state->config == nullptr) {
        throw std::bad_alloc();
    }
    // The periodic Hann window: its transform is 1/2 on the bin and 1/4 on each neighbour.
    for (int n = 0; n < kSpectrumFrames; ++n) {
        state->window[n] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kSpectrumFrames));
    }
}

FftAnalyser::~FftAnalyser() {
    // State holds a bare pointer, so destroying it would not release the plan.
    kiss_fftr_free(state->config);
}

void FftAnalyser::compute(const float* samples, float* magnitudes) {
    for (int n = 0; n < kSpectrumFrames; ++n) {
        state->input[n] = samples[n] * state->window[n];
    }
    kiss_fftr(state->config, state->input, state->output);
    for (int k = 0; k < kSpectrumBins; ++k) {
        const float re = state->output[k].r;
        const float im = state->output[k].i;
        // A full-scale sine centred on bin 10 gives 512 × 1/2 × 1/2 = 128, scaled to 0.25.
        magnitudes[k] = std::sqrt(re * re + im * im) * kSpectrumScale;
    }
}

} // namespace platform::bass
