// The demo's instruments: simple subtractive and FM voices; filtered noise and square-wave metal
// for the drums. Each note draws its noise from a generator seeded by its start frame, so the
// piece comes out the same on every run.
#include "tools/content/music/Instruments.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace music {
namespace {

// Levels of the metal voices, which come out of their filters much quieter than they go in.
constexpr float kHatGain = 2.8f;
// Crash, ride and swell all multiply by this, so a change moves the three together; the hat has
// its own gain.
constexpr float kCymbalGain = 1.6f;

// Truncates to whole frames: 0.003 s at 44100 Hz is 132.3, which gives 132. The time must not be
// negative, because the result is unsigned.
std::size_t framesOf(double seconds) {
    return static_cast<std::size_t>(seconds * kSampleRate);
}

// Keeps the low 32 bits of the product. The multiplier is odd, so different frames (below 2^32)
// give different seeds. The salt separates voices that start on the same frame, such as a kick and
// a hat on one beat, which would otherwise be seeded alike.
Rng noteRng(std::size_t frame, std::uint32_t salt) {
    return Rng(static_cast<std::uint32_t>(frame * 2654435761u) ^ salt);
}

// Linear fade-in over `attack` and fade-out over the last `release` frames of a note.
float edgeEnvelope(std::size_t i, std::size_t length, std::size_t attack, std::size_t release) {
    // A zero attack or release never enters its branch, so neither division can be by zero.
    float gain = 1.0f;
    if (i < attack) {
        gain = static_cast<float>(i) / static_cast<float>(attack);
    }
    // Needs i <= length, since the subtraction is unsigned. With length 1000 and release 500,
    // frame 500 is still at full level, frame 501 gets 499/500 and the last frame 1/500. The
    // factor multiplies the attack's, so the two ramps may overlap.
    if (i + release > length) {
        gain *= static_cast<float>(length - i) / static_cast<float>(release);
    }
    return gain;
}

// The sound of struck metal: six square waves at the inharmonic ratios of the classic analogue
// cymbal circuit, mixed with white noise and high-passed twice (24 dB an octave), plus a
// "sizzle" of the same mix above 11 kHz, rolled off above 19.5 kHz as a recording's top octave
// is. The result is broad and bright, as recorded hi-hats and cymbals are, with no band singled
// out.
class Metal {
public:
    // brightHz is the corner of both high-passes in series, and noiseShare (0 to 1) crossfades
    // from the squares to the noise.
    Metal(double baseHz, double brightHz, float noiseShare, float sizzle)
        : highPassA_(Biquad::highPass(brightHz, 0.7)), highPassB_(Biquad::highPass(brightHz, 0.7)),
          sizzle_(Biquad::highPass(11000.0, 0.7)), rollOff_(Biquad::lowPass(19500.0, 0.7)),
          noiseShare_(noiseShare), sizzleGain_(sizzle) {
        // For the hat's base of 310 Hz the highest fundamental is about 1208 Hz, far under its
        // 7000 Hz corner, so what is heard of the squares is mainly their upper harmonics.
        constexpr double kRatios[kPartials] = {1.0, 1.4827, 1.8003, 2.5461, 2.6303, 3.8968};
        for (int i = 0; i < kPartials; ++i) {
            // The assignment replaces the whole oscillator, so its frequency has to be set
            // afterwards.
            partials_[i] = Oscillator(0.17 * i);
            partials_[i].setFrequency(baseHz * kRatios[i]);
        }
    }
    // Makes one output sample from one noise sample. Oscillators and filters carry state between
    // calls, so a note needs its own Metal and one call per frame, in order.
    float process(float white) {
        double squares = 0.0;
        for (Oscillator& partial : partials_) {
            squares += partial.pulse(0.5);
        }
        // Dividing by the number of partials keeps the squares' sum within the range of a single
        // one, so noiseShare compares like with like.
        const auto mix =
            static_cast<float>((1.0f - noiseShare_) * squares / kPartials + noiseShare_ * white);
        const float bright = highPassB_.process(highPassA_.process(mix));
        // The sizzle is taken from the already high-passed signal and added back to it; the
        // roll-off comes last so that it tames both.
        return rollOff_.process(bright + sizzleGain_ * sizzle_.process(bright));
    }

private:
    // Sizes the oscillators and the ratio table alike. Raising it without adding a ratio would
    // leave a zero in the table, a partial at 0 Hz.
    static constexpr int kPartials = 6;
    Oscillator partials_[kPartials];
    Biquad highPassA_, highPassB_, sizzle_, rollOff_;
    float noiseShare_;
    float sizzleGain_;
};

} // namespace

// The body is a sine whose pitch falls quickly, from about 176 to 46 Hz for Punch and from 128 to
// 38 Hz for Boom, then goes through a saturator. Two short filtered noise bursts, the snap and the
// knock, are laid over its start.
void renderKick(StereoBuffer& out, std::size_t frame, float velocity, KickKind kind) {
    const bool boom = kind == KickKind::Boom;
    const double seconds = boom ? 1.6 : 0.42;
    const double baseHz = boom ? 38.0 : 46.0;
    const double sweepHz = boom ? 90.0 : 130.0;
    const double pitchDecay = boom ? 14.0 : 32.0;
    const double ampDecay = boom ? 2.6 : 7.5;
    Rng rng = noteRng(frame, 0x6B1C);
    Biquad click = Biquad::lowPass(3500.0, 0.7);
    // The beater's knock on the head: a short burst around 1.2 kHz that lets the kick be heard
    // on small speakers and moves the 1 kHz bin that the bottom corners follow.
    Biquad beater = Biquad::bandPass(1200.0, 0.8);
    Decay sweep(pitchDecay, sweepHz), level(ampDecay), snapLevel(900.0, 0.5);
    Decay beaterLevel(boom ? 30.0 : 45.0, boom ? 1.2 : 1.8);
    double phase = 0.0;
    const std::size_t length = framesOf(seconds);
    const Pan centre = Pan::at(0.0f);
    // Dividing by this brings a body of 1 back to 1 after the tanh, while lower levels are lifted:
    // 0.5 becomes 0.664 / 0.922, about 0.72.
    const double saturation = std::tanh(1.6);
    for (std::size_t i = 0; i < length; ++i) {
        // The phase, in cycles, is summed frame by frame. Computing it as frequency times time
        // would make the wave jump as the pitch falls.
        phase += (baseHz + sweep.next()) / kSampleRate;
        double body = sineOfCycles(phase) * level.next();
        body = std::tanh(1.6 * body) / saturation;
        // Only the body fades in, over 22 frames (half a millisecond); the snap and knock start at
        // once and keep the attack sharp.
        const double fadeIn = std::min(1.0, static_cast<double>(i) / 22.0);
        const float white = rng.noise();
        const double snap = click.process(white) * snapLevel.next();
        const double knock = beater.process(white) * beaterLevel.next();
        // Velocity is applied after the saturation, so a softer kick is quieter but has the same
        // tone.
        out.add(frame + i, velocity * static_cast<float>(body * fadeIn + snap + knock), centre);
    }
}

// Two sines stand for the drum's head and two filtered noise bands for the wires and their crack;
// both bands filter the same noise sample.
void renderSnare(StereoBuffer& out, std::size_t frame, float velocity) {
    Rng rng = noteRng(frame, 0x5A4E);
    // The wires rattle over a broad band from about 1 kHz up; their crack reaches the top.
    Biquad wires = Biquad::highPass(850.0, 0.7);
    // Caps the wires only. The crack has its own filter and bypasses this one, which leaves the
    // hit its top.
    Biquad wiresTop = Biquad::lowPass(10000.0, 0.6);
    Biquad crack = Biquad::highPass(6000.0, 0.7);
    Oscillator toneLow, toneHigh;
    toneLow.setFrequency(185.0);
    toneHigh.setFrequency(330.0);
    // The wires have the slowest decay rate, so they ring on after the tone and the crack.
    Decay toneLevel(28.0), wiresLevel(14.0, 1.5), crackLevel(32.0, 0.9);
    const std::size_t length = framesOf(0.38);
    const Pan pan = Pan::at(0.05f);
    for (std::size_t i = 0; i < length; ++i) {
        const float white = rng.noise();
        const double tone = (0.45 * toneLow.sine() + 0.2 * toneHigh.sine()) * toneLevel.next();
        const double noise = wiresTop.process(wires.process(white)) * wiresLevel.next() +
                             crack.process(white) * crackLevel.next();
        // Unlike the kick's, this 40-frame fade-in covers the whole sound, noise included.
        out.add(frame + i, velocity * static_cast<float>(tone + noise) * std::min(1.0f, i / 40.0f),
                pan);
    }
}

void renderHat(StereoBuffer& out, std::size_t frame, float velocity, double decaySeconds,
               float pan) {
    Rng rng = noteRng(frame, 0x4A77);
    Metal metal(310.0, 7000.0, 0.6f, 0.3f);
    // Six decay times: an open hat of 0.25 s runs for 1.5 s, or 66150 frames, so the cut-off at
    // the end falls on a very faint tail.
    const std::size_t length = framesOf(decaySeconds * 6.0);
    const Pan gains = Pan::at(pan);
    Decay level(1.0 / decaySeconds, kHatGain * velocity);
    for (std::size_t i = 0; i < length; ++i) {
        const auto env = static_cast<float>(level.next());
        out.add(frame + i, env * metal.process(rng.noise()), gains);
    }
}

void renderCrash(StereoBuffer& out, std::size_t frame, float velocity) {
    // Different salts give the sides unrelated noise, which makes the crash wide; the envelope is
    // shared, so both sides fade together.
    Rng rngLeft = noteRng(frame, 0xC7A5);
    Rng rngRight = noteRng(frame, 0x1D3B);
    // The two sides ring a little apart, as two microphones over a cymbal hear it.
    Metal left(420.0, 3000.0, 0.7f, 0.3f), right(427.0, 3000.0, 0.7f, 0.3f);
    const std::size_t length = framesOf(3.2);
    Decay level(1.5, kCymbalGain * velocity);
    for (std::size_t i = 0; i < length; ++i) {
        const float env =
            static_cast<float>(level.next()) * std::min(1.0f, static_cast<float>(i) / 60.0f);
        out.addStereo(frame + i, env * left.process(rngLeft.noise()),
                      env * right.process(rngRight.noise()));
    }
}

void renderRide(StereoBuffer& out, std::size_t frame, float velocity, double decaySeconds,
                float pan) {
    Rng rng = noteRng(frame, 0x21DE);
    // Fewer, higher partials than a crash and less noise: a ride pings, then washes.
    Metal metal(560.0, 4500.0, 0.45f, 0.3f);
    // Adds up to 0.8 of the wash's own level at the strike and dies away much faster than the wash
    // does. It multiplies the level below, so it follows velocity too.
    Decay ping(25.0, 0.8);
    const std::size_t length = framesOf(decaySeconds * 5.0);
    const Pan gains = Pan::at(pan);
    Decay level(1.0 / decaySeconds, kCymbalGain * velocity);
    for (std::size_t i = 0; i < length; ++i) {
        const auto env = static_cast<float>(level.next() * (1.0 + ping.next()));
        out.add(frame + i, env * metal.process(rng.noise()) * std::min(1.0f, i / 30.0f), gains);
    }
}

void renderSwell(StereoBuffer& out, std::size_t endFrame, double seconds, float velocity) {
    // Near the start of the piece the swell is shortened so that the unsigned subtraction cannot
    // wrap: with endFrame 1000 and one second asked for, it runs from frame 0 for 1000 frames.
    const std::size_t length = std::min(endFrame, framesOf(seconds));
    const std::size_t start = endFrame - length;
    Rng rngLeft = noteRng(start, 0x5E11);
    Rng rngRight = noteRng(start, 0x77E1);
    Metal left(380.0, 2500.0, 0.8f, 0.3f), right(386.0, 2500.0, 0.8f, 0.3f);
    for (std::size_t i = 0; i < length; ++i) {
        const float rise = static_cast<float>(i) / static_cast<float>(length);
        // The cube keeps the swell low for long and steep at the end: 1/8 of full level halfway,
        // about 0.42 at three quarters. Nothing fades it out; it stops just before endFrame, where
        // a hit can take over.
        const float env = kCymbalGain * velocity * rise * rise * rise;
        out.addStereo(start + i, env * left.process(rngLeft.noise()),
                      env * right.process(rngRight.noise()));
    }
}

void renderBass(StereoBuffer& out, std::size_t frame, std::size_t length, int note,
                float velocity) {
    const double hz = noteFrequency(note);
    Oscillator sawA(0.0), sawB(0.37), sub(0.0);
    // The saws sit 0.4% above and below the note, so at 110 Hz they beat slowly, a little under
    // once a second.
    sawA.setFrequency(hz * 1.004);
    sawB.setFrequency(hz * 0.996);
    sub.setFrequency(hz * 0.5);
    Biquad filter = Biquad::lowPass(400.0, 1.3);
    const std::size_t attack = framesOf(0.003);
    // At most half the note, so a very short note still gets a complete fade-out.
    const std::size_t release = std::min(length / 2, framesOf(0.02));
    const Pan centre = Pan::at(0.0f);
    // Velocity sets how far the filter opens as well as the loudness: at 1.0 the cutoff starts
    // near 1870 Hz and falls towards 170 Hz.
    Decay sweep(16.0, 1700.0 * velocity);
    for (std::size_t i = 0; i < length; ++i) {
        const double opening = sweep.next();
        // Retuning every 32 frames, about 0.7 ms, saves work while still following the sweep. The
        // sweep itself has to advance on every frame, and frame 0 retunes before any sample is
        // filtered.
        if (i % 32 == 0) {
            filter.retune(170.0 + opening, 1.3);
        }
        const double raw = 0.5 * (sawA.saw() + sawB.saw());
        // The sub-octave sine joins after the filter, so the bottom stays steady while the cutoff
        // moves.
        const double value = filter.process(static_cast<float>(raw)) + 0.55 * sub.sine();
        out.add(frame + i,
                velocity * 0.8f * static_cast<float>(value) *
                    edgeEnvelope(i, length, attack, release),
                centre);
    }
}

// Three detuned saws spread across the stereo field, with one low-pass per side. `length` is the
// time before the release; the sound lasts shape.releaseSeconds longer, so successive chords
// overlap.
void renderPad(StereoBuffer& out, std::size_t frame, std::size_t length, int note, float velocity,
               const PadShape& shape) {
    constexpr int kVoices = 3;
    constexpr double kDetuneCents[kVoices] = {-11.0, 0.0, 13.0};
    constexpr float kVoicePan[kVoices] = {-0.7f, 0.0f, 0.7f};
    Oscillator voices[kVoices] = {Oscillator(0.11 * note), Oscillator(0.53),
                                  Oscillator(0.29 * note)};
    Pan pans[kVoices];
    for (int v = 0; v < kVoices; ++v) {
        // Cents become fractions of a semitone: -11 cents plays note - 0.11.
        voices[v].setFrequency(noteFrequency(note + kDetuneCents[v] / 100.0));
        pans[v] = Pan::at(kVoicePan[v]);
    }
    Biquad filterLeft = Biquad::lowPass(shape.cutoffHz, 0.8);
    Biquad filterRight = Biquad::lowPass(shape.cutoffHz, 0.8);
    // At least one frame, so even a zero attack starts from silence on its first frame.
    const std::size_t attack = std::max<std::size_t>(1, framesOf(shape.attackSeconds));
    const std::size_t release = framesOf(shape.releaseSeconds);
    const std::size_t total = length + release;
    // The rate is scaled to the release so that a release of any length falls by the same amount:
    // 0.6 s gives a rate of 8.3 per second. The inner maximum avoids dividing by zero.
    Decay fade(5.0 * kSampleRate / static_cast<double>(std::max<std::size_t>(1, release)));
    for (std::size_t i = 0; i < total; ++i) {
        float env = i < attack ? static_cast<float>(i) / static_cast<float>(attack) : 1.0f;
        // The fade is advanced only from here on, so it starts as the note ends. It multiplies the
        // attack's level, which lets a note shorter than its attack be released without a jump.
        if (i >= length) {
            env *= static_cast<float>(fade.next());
        }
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
        // Vibrato waits 0.12 s, then deepens to 0.2 semitone at 0.37 s; halfway, at 0.245 s, it is
        // 0.1. Notes shorter than the wait stay straight.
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
    // A modulator at a ratio that is not whole gives partials off the harmonic series, hence the
    // bell-like ring.
    modulator.setFrequency(hz * 3.5);
    const std::size_t length = framesOf(2.2);
    const Pan gains = Pan::at(pan);
    Decay brightness(7.0, 2.2), level(2.4);
    double carrierPhase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        // The index falls from about 2.45 to 0.25, so the strike is bright and the tail is nearly
        // a plain sine.
        const double index = brightness.next() + 0.25;
        carrierPhase += hz / kSampleRate;
        // The index is in radians and the phase in cycles, hence the division by two pi.
        const double value = sineOfCycles(carrierPhase + index * modulator.sine() / kTwoPi);
        const double env = level.next() * std::min(1.0, static_cast<double>(i) / 110.0);
        out.add(frame + i, velocity * 0.3f * static_cast<float>(value * env), gains);
    }
}

} // namespace music
