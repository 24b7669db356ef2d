// Small signal-processing pieces the music generator builds its instruments from: a seeded
// noise source, band-limited oscillators, a biquad filter and a stereo sample buffer.
// Standard library only; everything is deterministic for a given seed.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace music {

constexpr int kSampleRate = 44100;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Frequency of a MIDI note number (69 = A4 = 440 Hz).
inline double noteFrequency(double note) {
    return 440.0 * std::exp2((note - 69.0) / 12.0);
}

// sin(2 pi cycles) from a table with linear interpolation (error below 1e-6), much cheaper than
// std::sin in the per-sample loops.
inline double sineOfCycles(double cycles) {
    constexpr int kTableSize = 4096;
    static const std::vector<double> table = [] {
        std::vector<double> values(kTableSize + 1);
        for (int i = 0; i <= kTableSize; ++i) {
            values[static_cast<std::size_t>(i)] = std::sin(kTwoPi * i / kTableSize);
        }
        return values;
    }();
    const double position = (cycles - std::floor(cycles)) * kTableSize;
    const auto index = static_cast<std::size_t>(position);
    const double fraction = position - static_cast<double>(index);
    return table[index] + fraction * (table[index + 1] - table[index]);
}

// An exponential decay exp(-rate * t), advanced one sample at a time by multiplication.
class Decay {
public:
    explicit Decay(double ratePerSecond, double start = 1.0)
        : value_(start), factor_(std::exp(-ratePerSecond / kSampleRate)) {}
    double next() {
        const double current = value_;
        value_ *= factor_;
        return current;
    }

private:
    double value_;
    double factor_;
};

// xorshift32: cheap, seeded, the same sequence on every machine.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in [-1, 1).
    float noise() { return static_cast<float>(next() >> 8) * (2.0f / 16777216.0f) - 1.0f; }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 8) / 16777216.0; }

private:
    std::uint32_t state_;
};

// Correction for a step in a naive waveform, which keeps the oscillators free of most aliasing.
inline double polyBlep(double phase, double increment) {
    if (phase < increment) {
        const double t = phase / increment;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - increment) {
        const double t = (phase - 1.0) / increment;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// A sawtooth and a pulse from one phase accumulator.
class Oscillator {
public:
    explicit Oscillator(double startPhase = 0.0) : phase_(startPhase - std::floor(startPhase)) {}
    void setFrequency(double hz) { increment_ = hz / kSampleRate; }
    double saw() {
        const double value = 2.0 * phase_ - 1.0 - polyBlep(phase_, increment_);
        advance();
        return value;
    }
    double pulse(double width) {
        double shifted = phase_ + (1.0 - width);
        shifted -= std::floor(shifted);
        double value = (phase_ < width ? 1.0 : -1.0) + polyBlep(phase_, increment_) -
                       polyBlep(shifted, increment_);
        advance();
        return value;
    }
    double sine() {
        const double value = sineOfCycles(phase_);
        advance();
        return value;
    }

private:
    void advance() {
        phase_ += increment_;
        phase_ -= std::floor(phase_);
    }
    double phase_;
    double increment_ = 0.0;
};

// Robert Bristow-Johnson's biquad sections, transposed direct form II.
class Biquad {
public:
    static Biquad lowPass(double hz, double q) { return Biquad(Kind::LowPass, hz, q); }
    static Biquad highPass(double hz, double q) { return Biquad(Kind::HighPass, hz, q); }
    static Biquad bandPass(double hz, double q) { return Biquad(Kind::BandPass, hz, q); }

    // Moves the corner without clearing the filter's memory (for sweeps).
    void retune(double hz, double q) { design(kind_, hz, q); }

    float process(float x) {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return static_cast<float>(y);
    }

private:
    enum class Kind { LowPass, HighPass, BandPass };
    Biquad(Kind kind, double hz, double q) { design(kind, hz, q); }
    void design(Kind kind, double hz, double q) {
        kind_ = kind;
        const double limited = std::fmin(hz, 0.49 * kSampleRate);
        const double w = kTwoPi * limited / kSampleRate;
        const double cosW = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        double b0 = 0, b1 = 0, b2 = 0;
        switch (kind) {
        case Kind::LowPass:
            b0 = b2 = (1.0 - cosW) / 2.0;
            b1 = 1.0 - cosW;
            break;
        case Kind::HighPass:
            b0 = b2 = (1.0 + cosW) / 2.0;
            b1 = -(1.0 + cosW);
            break;
        case Kind::BandPass: // constant 0 dB peak gain
            b0 = alpha;
            b2 = -alpha;
            break;
        }
        b0_ = b0 / a0;
        b1_ = b1 / a0;
        b2_ = b2 / a0;
        a1_ = -2.0 * cosW / a0;
        a2_ = (1.0 - alpha) / a0;
    }
    Kind kind_ = Kind::LowPass;
    double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_ = 0, z2_ = 0;
};

// Constant-power gains of a position from -1 (left) to 1 (right).
struct Pan {
    static Pan at(float position) {
        const double angle = (position + 1.0) * 0.25 * std::numbers::pi;
        return {static_cast<float>(std::cos(angle) * std::numbers::sqrt2),
                static_cast<float>(std::sin(angle) * std::numbers::sqrt2)};
    }
    float left;
    float right;
};

// Two channels of float samples at kSampleRate.
struct StereoBuffer {
    explicit StereoBuffer(std::size_t frames = 0) : left(frames), right(frames) {}
    std::size_t frames() const { return left.size(); }
    void add(std::size_t frame, float value, Pan pan) {
        if (frame >= left.size()) {
            return;
        }
        left[frame] += value * pan.left;
        right[frame] += value * pan.right;
    }
    void addStereo(std::size_t frame, float l, float r) {
        if (frame >= left.size()) {
            return;
        }
        left[frame] += l;
        right[frame] += r;
    }
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace music
