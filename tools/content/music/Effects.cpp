// Bus effects of the music generator.
#include "tools/content/music/Effects.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace music {
namespace {

// Delay lengths in frames at 44.1 kHz, mutually prime-ish so the echoes do not line up; the right
// channel's lines are a little longer, which spreads the reverb across the stereo field.
constexpr std::array<std::size_t, 6> kCombFrames{1116, 1188, 1277, 1356, 1422, 1557};
// The all-pass lines run one after another, and are shorter than the combs: 556 frames is about
// 12.6 ms.
constexpr std::array<std::size_t, 3> kAllPassFrames{556, 441, 341};
constexpr std::size_t kStereoSpreadFrames = 23;

// A delay line that feeds its own output back through a one-pole low-pass, so high frequencies die
// away faster than low ones. The low-pass has a gain of 1 at 0 Hz (0.7 / (1 - 0.3)), so feedback
// has to stay below 1 for the echoes to fade.
class Comb {
public:
    Comb(std::size_t frames, float feedback) : line_(frames), feedback_(feedback) {}
    float process(float x) {
        const float y = line_[pos_];
        damped_ = y * 0.7f + damped_ * 0.3f;
        line_[pos_] = x + damped_ * feedback_;
        pos_ = (pos_ + 1) % line_.size();
        return y;
    }

private:
    std::vector<float> line_;
    float feedback_;
    float damped_ = 0.0f;
    std::size_t pos_ = 0;
};

// Thickens the echoes without a damping filter. A single 1 comes out as -1 at once, then as 1,
// 0.5, 0.25 and so on, one line length apart.
class AllPass {
public:
    explicit AllPass(std::size_t frames) : line_(frames) {}
    float process(float x) {
        const float delayed = line_[pos_];
        line_[pos_] = x + delayed * 0.5f;
        pos_ = (pos_ + 1) % line_.size();
        return delayed - x;
    }

private:
    std::vector<float> line_;
    std::size_t pos_ = 0;
};

// Sums one channel of the sends at a frame. A bus that has already ended counts as silence, so the
// buses may differ in length.
float sendSample(const std::vector<Send>& sends, bool right, std::size_t frame) {
    float sum = 0.0f;
    for (const Send& send : sends) {
        if (frame < send.bus->frames()) {
            sum += send.level * (right ? send.bus->right[frame] : send.bus->left[frame]);
        }
    }
    return sum;
}

// Feeds one channel through the combs side by side, then through the all-passes in series, and
// adds the result to what out already holds. The delay lines start silent on each call, and a tail
// running past the end of out is cut.
void reverbChannel(const std::vector<Send>& sends, bool right, std::vector<float>& out,
                   std::size_t spread, float roomSize, float wet) {
    std::vector<Comb> combs;
    for (std::size_t frames : kCombFrames) {
        combs.emplace_back(frames + spread, roomSize);
    }
    std::vector<AllPass> allPasses;
    for (std::size_t frames : kAllPassFrames) {
        allPasses.emplace_back(frames + spread);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Turned down because the outputs of six combs are summed below, each with its own
        // build-up from feedback.
        const float x = sendSample(sends, right, i) * 0.1f;
        float y = 0.0f;
        for (Comb& comb : combs) {
            y += comb.process(x);
        }
        for (AllPass& allPass : allPasses) {
            y = allPass.process(y);
        }
        out[i] += wet * y;
    }
}

} // namespace

// Echoes the mono sum of the sends, left first and then from side to side. With a feedback of 0.5,
// a mono 1 at frame 0 gives 1 on the left after one delay, 0.5 on the right after two and 0.25 on
// the left after three, each times wet.
void addPingPongDelay(const std::vector<Send>& sends, StereoBuffer& out, std::size_t delayFrames,
                      float feedback, float wet) {
    if (delayFrames == 0) {
        return;
    }
    // Ring buffers hold the last delayFrames outputs of each side.
    std::vector<float> left(delayFrames), right(delayFrames);
    // Starting one delay in keeps j from going below zero; an out no longer than the delay gets no
    // echo.
    for (std::size_t i = delayFrames; i < out.frames(); ++i) {
        const std::size_t j = i - delayFrames;
        const std::size_t slot = i % delayFrames;
        const float mono = 0.5f * (sendSample(sends, false, j) + sendSample(sends, true, j));
        // Both new values are worked out before either slot is overwritten, since each side needs
        // the other's output from one delay ago.
        const float nextLeft = mono + feedback * right[slot];
        const float nextRight = feedback * left[slot];
        left[slot] = nextLeft;
        right[slot] = nextRight;
        out.addStereo(i, wet * nextLeft, wet * nextRight);
    }
}

void addReverb(const std::vector<Send>& sends, StereoBuffer& out, float roomSize, float wet) {
    reverbChannel(sends, false, out.left, 0, roomSize, wet);
    reverbChannel(sends, true, out.right, kStereoSpreadFrames, roomSize, wet);
}

// A one-pole high-pass run in place on each channel. The pole is about 0.9979, so a constant 1
// comes out as 1, 0.9979, 0.9957 and fades towards 0, while quick changes pass nearly unaltered.
void removeDc(StereoBuffer& buffer) {
    constexpr double kCornerHz = 15.0;
    const double pole = std::exp(-kTwoPi * kCornerHz / kSampleRate);
    for (std::vector<float>* channel : {&buffer.left, &buffer.right}) {
        double previousIn = 0.0, previousOut = 0.0;
        for (float& sample : *channel) {
            const double out = sample - previousIn + pole * previousOut;
            // The input has to be saved before sample is overwritten, because the next step
            // subtracts the unfiltered value.
            previousIn = sample;
            previousOut = out;
            sample = static_cast<float>(out);
        }
    }
}

void scale(StereoBuffer& buffer, float gain) {
    for (float& sample : buffer.left) {
        sample *= gain;
    }
    for (float& sample : buffer.right) {
        sample *= gain;
    }
}

// Frames beyond the end of a shorter curve keep their level.
void applyGainCurve(StereoBuffer& buffer, const std::vector<float>& gain) {
    const std::size_t frames = std::min(buffer.frames(), gain.size());
    for (std::size_t i = 0; i < frames; ++i) {
        buffer.left[i] *= gain[i];
        buffer.right[i] *= gain[i];
    }
}

// Never lengthens out: frames of in past its end are dropped.
void mixInto(StereoBuffer& out, const StereoBuffer& in, float gain) {
    const std::size_t frames = std::min(in.frames(), out.frames());
    for (std::size_t i = 0; i < frames; ++i) {
        out.addStereo(i, gain * in.left[i], gain * in.right[i]);
    }
}

} // namespace music
