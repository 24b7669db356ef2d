// The demo's instruments: simple subtractive and FM voices and filtered noise for the drums.
// Each note draws its noise from a generator seeded by its start frame, so the piece comes out
// the same on every run.
#include "tools/content/music/Instruments.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace music {
namespace {

// Where the spectrum-driven corners listen: bins 204 and 214 of a 512-point FFT at 44.1 kHz.
constexpr double kAirLowHz = 204.0 * kSampleRate / 512.0;   // 17.57 kHz
constexpr double kAirHighHz = 214.0 * kSampleRate / 512.0;  // 18.43 kHz
constexpr double kSnareBodyHz = 12.0 * kSampleRate / 512.0; // 1.03 kHz

std::size_t framesOf(double seconds) {
    return static_cast<std::size_t>(seconds * kSampleRate);
}

Rng noteRng(std::size_t frame, std::uint32_t salt) {
    return Rng(static_cast<std::uint32_t>(frame * 2654435761u) ^ salt);
}

// Linear fade-in over `attack` and fade-out over the last `release` frames of a note.
float edgeEnvelope(std::size_t i, std::size_t length, std::size_t attack, std::size_t release) {
    float gain = 1.0f;
    if (i < attack)
        gain = static_cast<float>(i) / static_cast<float>(attack);
    if (i + release > length)
        gain *= static_cast<float>(length - i) / static_cast<float>(release);
    return gain;
}

// Noise shaped into the bright band of cymbals plus the "air" that the top corners follow.
class CymbalNoise {
public:
    CymbalNoise(double brightHz, float airGain)
        : bright_(Biquad::highPass(brightHz, 0.7)), airLow_(Biquad::bandPass(kAirLowHz, 7.0)),
          airHigh_(Biquad::bandPass(kAirHighHz, 7.0)), airGain_(airGain) {}
    float process(float white) {
        return 0.55f * bright_.process(white) +
               airGain_ * (airLow_.process(white) + airHigh_.process(white));
    }

private:
    Biquad bright_, airLow_, airHigh_;
    float airGain_;
};

} // namespace

void renderKick(StereoBuffer& out, std::size_t frame, float velocity, KickKind kind) {
    const bool boom = kind == KickKind::Boom;
    const double seconds = boom ? 1.6 : 0.42;
    const double baseHz = boom ? 38.0 : 46.0;
    const double sweepHz = boom ? 90.0 : 130.0;
    const double pitchDecay = boom ? 14.0 : 32.0;
    const double ampDecay = boom ? 2.6 : 7.5;
    Rng rng = noteRng(frame, 0x6B1C);
    Biquad click = Biquad::lowPass(3500.0, 0.7);
    Decay sweep(pitchDecay, sweepHz), level(ampDecay), snapLevel(900.0, 0.5);
    double phase = 0.0;
    const std::size_t length = framesOf(seconds);
    const Pan centre = Pan::at(0.0f);
    const double saturation = std::tanh(1.6);
    for (std::size_t i = 0; i < length; ++i) {
        phase += (baseHz + sweep.next()) / kSampleRate;
        double body = sineOfCycles(phase) * level.next();
        body = std::tanh(1.6 * body) / saturation;
        const double fadeIn = std::min(1.0, static_cast<double>(i) / 22.0);
        const double snap = click.process(rng.noise()) * snapLevel.next();
        out.add(frame + i, velocity * static_cast<float>(body * fadeIn + snap), centre);
    }
}

void renderSnare(StereoBuffer& out, std::size_t frame, float velocity) {
    Rng rng = noteRng(frame, 0x5A4E);
    Biquad body = Biquad::bandPass(kSnareBodyHz, 1.4);
    Biquad snap = Biquad::highPass(5000.0, 0.7);
    Oscillator toneLow, toneHigh;
    toneLow.setFrequency(185.0);
    toneHigh.setFrequency(330.0);
    Decay toneLevel(28.0), bodyLevel(13.0, 1.6), snapLevel(30.0, 0.3);
    const std::size_t length = framesOf(0.38);
    const Pan pan = Pan::at(0.05f);
    for (std::size_t i = 0; i < length; ++i) {
        const float white = rng.noise();
        const double tone = (0.45 * toneLow.sine() + 0.2 * toneHigh.sine()) * toneLevel.next();
        const double noise =
            body.process(white) * bodyLevel.next() + snap.process(white) * snapLevel.next();
        out.add(frame + i, velocity * static_cast<float>(tone + noise) * std::min(1.0f, i / 40.0f),
                pan);
    }
}

void renderHat(StereoBuffer& out, std::size_t frame, float velocity, double decaySeconds,
               float pan) {
    Rng rng = noteRng(frame, 0x4A77);
    CymbalNoise cymbal(7500.0, 3.3f);
    const std::size_t length = framesOf(decaySeconds * 6.0);
    const Pan gains = Pan::at(pan);
    Decay level(1.0 / decaySeconds, velocity);
    for (std::size_t i = 0; i < length; ++i) {
        const auto env = static_cast<float>(level.next());
        out.add(frame + i, env * cymbal.process(rng.noise()), gains);
    }
}

void renderCrash(StereoBuffer& out, std::size_t frame, float velocity) {
    Rng rngLeft = noteRng(frame, 0xC7A5);
    Rng rngRight = noteRng(frame, 0x1D3B);
    CymbalNoise left(3200.0, 2.4f), right(3200.0, 2.4f);
    const std::size_t length = framesOf(3.2);
    Decay level(1.5, velocity);
    for (std::size_t i = 0; i < length; ++i) {
        const float env =
            static_cast<float>(level.next()) * std::min(1.0f, static_cast<float>(i) / 60.0f);
        out.addStereo(frame + i, env * left.process(rngLeft.noise()),
                      env * right.process(rngRight.noise()));
    }
}

void renderSwell(StereoBuffer& out, std::size_t endFrame, double seconds, float velocity) {
    const std::size_t length = std::min(endFrame, framesOf(seconds));
    const std::size_t start = endFrame - length;
    Rng rngLeft = noteRng(start, 0x5E11);
    Rng rngRight = noteRng(start, 0x77E1);
    CymbalNoise left(2500.0, 2.0f), right(2500.0, 2.0f);
    for (std::size_t i = 0; i < length; ++i) {
        const float rise = static_cast<float>(i) / static_cast<float>(length);
        const float env = velocity * rise * rise * rise;
        out.addStereo(start + i, env * left.process(rngLeft.noise()),
                      env * right.process(rngRight.noise()));
    }
}

void renderBass(StereoBuffer& out, std::size_t frame, std::size_t length, int note,
                float velocity) {
    const double hz = noteFrequency(note);
    Oscillator sawA(0.0), sawB(0.37), sub(0.0);
    sawA.setFrequency(hz * 1.004);
    sawB.setFrequency(hz * 0.996);
    sub.setFrequency(hz * 0.5);
    Biquad filter = Biquad::lowPass(400.0, 1.3);
    const std::size_t attack = framesOf(0.003);
    const std::size_t release = std::min(length / 2, framesOf(0.02));
    const Pan centre = Pan::at(0.0f);
    Decay sweep(16.0, 1700.0 * velocity);
    for (std::size_t i = 0; i < length; ++i) {
        const double opening = sweep.next();
        if (i % 32 == 0)
            filter.retune(170.0 + opening, 1.3);
        const double raw = 0.5 * (sawA.saw() + sawB.saw());
        const double value = filter.process(static_cast<float>(raw)) + 0.55 * sub.sine();
        out.add(frame + i,
                velocity * 0.8f * static_cast<float>(value) *
                    edgeEnvelope(i, length, attack, release),
                centre);
    }
}

void renderPad(StereoBuffer& out, std::size_t frame, std::size_t length, int note, float velocity,
               const PadShape& shape) {
    constexpr int kVoices = 3;
    constexpr double kDetuneCents[kVoices] = {-11.0, 0.0, 13.0};
    constexpr float kVoicePan[kVoices] = {-0.7f, 0.0f, 0.7f};
    Oscillator voices[kVoices] = {Oscillator(0.11 * note), Oscillator(0.53),
                                  Oscillator(0.29 * note)};
    Pan pans[kVoices];
    for (int v = 0; v < kVoices; ++v) {
        voices[v].setFrequency(noteFrequency(note + kDetuneCents[v] / 100.0));
        pans[v] = Pan::at(kVoicePan[v]);
    }
    Biquad filterLeft = Biquad::lowPass(shape.cutoffHz, 0.8);
    Biquad filterRight = Biquad::lowPass(shape.cutoffHz, 0.8);
    const std::size_t attack = std::max<std::size_t>(1, framesOf(shape.attackSeconds));
    const std::size_t release = framesOf(shape.releaseSeconds);
    const std::size_t total = length + release;
    Decay fade(5.0 * kSampleRate / static_cast<double>(std::max<std::size_t>(1, release)));
    for (std::size_t i = 0; i < total; ++i) {
        float env = i < attack ? static_cast<float>(i) / static_cast<float>(attack) : 1.0f;
        if (i >= length)
            env *= static_cast<float>(fade.next());
        float left = 0.0f, right = 0.0f;
        for (int v = 0; v < kVoices; ++v) {
            const float s = static_cast<float>(voices[v].saw());
            left += s * pans[v].left;
            right += s * pans[v].right;
        }
        const float gain = velocity * env * 0.22f;
        out.addStereo(frame + i, gain * filterLeft.process(left),
                      gain * filterRight.process(right));
    }
}

void renderLead(StereoBuffer& out, std::size_t frame, std::size_t length, int note,
                float velocity) {
    const double hz = noteFrequency(note);
    Oscillator pulse(0.0), saw(0.5), vibrato(0.0);
    vibrato.setFrequency(5.6);
    Biquad filter = Biquad::lowPass(5200.0, 0.9);
    const std::size_t attack = framesOf(0.004);
    const std::size_t release = std::min(length / 2, framesOf(0.05));
    const Pan centre = Pan::at(0.0f);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double depth = std::min(1.0, std::max(0.0, (t - 0.12) * 4.0)) * 0.2;
        const double bend = 1.0 + depth * vibrato.sine() * (std::numbers::ln2 / 12.0);
        pulse.setFrequency(hz * bend);
        saw.setFrequency(hz * bend * 1.003);
        const double raw = 0.55 * pulse.pulse(0.32) + 0.45 * saw.saw();
        const float value = filter.process(static_cast<float>(raw));
        out.add(frame + i, velocity * 0.32f * value * edgeEnvelope(i, length, attack, release),
                centre);
    }
}

void renderBell(StereoBuffer& out, std::size_t frame, int note, float velocity, float pan) {
    const double hz = noteFrequency(note);
    Oscillator modulator(0.0);
    modulator.setFrequency(hz * 3.5);
    const std::size_t length = framesOf(2.2);
    const Pan gains = Pan::at(pan);
    Decay brightness(7.0, 2.2), level(2.4);
    double carrierPhase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double index = brightness.next() + 0.25;
        carrierPhase += hz / kSampleRate;
        const double value = sineOfCycles(carrierPhase + index * modulator.sine() / kTwoPi);
        const double env = level.next() * std::min(1.0, static_cast<double>(i) / 110.0);
        out.add(frame + i, velocity * 0.3f * static_cast<float>(value * env), gains);
    }
}

} // namespace music
