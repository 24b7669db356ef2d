// The heard position of a clocked output (a sound card), simulated with chosen callback moments:
// steady between and across callbacks, close to the sound being heard, never backwards.
#include "platform/bass/Mixer.h"
#include "tests/support/VorbisTestFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace testing_audio {
namespace {

using platform::bass::Mixer;
using platform::bass::Nanos;
using platform::bass::Timing;
using platform::bass::VorbisDecoder;

constexpr std::uint32_t kBuffer = 1024;      // frames per callback
constexpr std::uint32_t kHeld = 2 * kBuffer; // what the output holds after a callback
constexpr Nanos kSecond = 1'000'000'000;
constexpr Nanos kStart = 5 * kSecond; // when play is called and the first callback runs
constexpr double kFramesPerNano = 44100e-9;

struct Player {
    std::vector<unsigned char> bytes = encodeVorbis(sine(44100 * 6, 300.0, 0.3f));
    Mixer mixer{Timing::clocked};
    HSTREAM stream = 0;
    std::vector<std::int16_t> scratch = std::vector<std::int16_t>(2 * kBuffer);

    Player() {
        VorbisDecoder::OpenError error{};
        stream = mixer.add(VorbisDecoder::open(bytes.data(), bytes.size(), error));
        mixer.play(stream, true, kStart);
    }
    void callback(Nanos at) { mixer.render(scratch.data(), kBuffer, at, kHeld); }
    std::uint64_t position(Nanos at) {
        std::uint64_t frame = 0;
        EXPECT_EQ(mixer.position(stream, at, frame), BASS_OK);
        return frame;
    }
};

// Callback moments: every 1024 frames, each late or early by up to `jitter`, with a gap of
// `gap` before callback `gapAt` (during which the output starves and then catches up).
// `slowness` stretches the period of an output whose clock runs slow.
std::vector<Nanos> callbackMoments(Nanos until, Nanos jitter, int gapAt = -1, Nanos gap = 0,
                                   double slowness = 1.0) {
    std::vector<Nanos> moments;
    std::uint32_t seed = 2024;
    const double period = kBuffer / 44100.0 * kSecond * slowness;
    for (int k = 0;; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const double shake =
            jitter == 0 ? 0.0 : (static_cast<double>(seed >> 8) / (1 << 24) * 2 - 1) * jitter;
        Nanos at =
            kStart + static_cast<Nanos>(k * period + shake) + (gapAt >= 0 && k >= gapAt ? gap : 0);
        if (k == 0) {
            at = kStart;
        }
        if (at > until) {
            return moments;
        }
        moments.push_back(std::max(at, moments.empty() ? at : moments.back()));
    }
}

struct Reading {
    Nanos at;
    std::uint64_t frame;
};

// Runs the callbacks and reads the position 60 times a second in between.
std::vector<Reading> run(Player& player, const std::vector<Nanos>& callbacks, Nanos until) {
    std::vector<Reading> readings;
    std::size_t next = 0;
    for (Nanos at = kStart + kSecond / 120; at < until; at += kSecond / 60) {
        while (next < callbacks.size() && callbacks[next] <= at) {
            player.callback(callbacks[next++]);
        }
        readings.push_back({at, player.position(at)});
    }
    return readings;
}

TEST(ClockedPosition, SteadyAndCloseToWhatIsHeardDespiteCallbackJitter) {
    Player player;
    const Nanos until = kStart + 4 * kSecond;
    const std::vector<Reading> readings = run(player, callbackMoments(until, 4'000'000), until);
    double worstStep = 0.0;
    double worstError = 0.0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        ASSERT_GE(readings[i].frame, readings[i - 1].frame) << "backwards at reading " << i;
        if (readings[i].at < kStart + kSecond / 2) {
            continue; // settling in
        }
        const double step = static_cast<double>(readings[i].frame - readings[i - 1].frame);
        worstStep = std::max(worstStep, std::abs(step - 44100.0 / 60));
        // With regular callbacks, what is heard at t is (t - kStart) × 44100 frames less the
        // one buffer that was queued behind the first.
        const double truth =
            static_cast<double>(readings[i].at - kStart) * kFramesPerNano - kBuffer;
        worstError = std::max(worstError, std::abs(static_cast<double>(readings[i].frame) - truth));
    }
    // Raw callback figures would jump by up to 4 ms (176 frames) at every callback.
    EXPECT_LT(worstStep, 44.1) << "frame-to-frame steps vary by less than 1 ms";
    EXPECT_LT(worstError, 0.010 * 44100) << "within 10 ms of the sound being heard";
}

TEST(ClockedPosition, FollowsAnOutputWhoseClockRunsSlowAtAnEvenPace) {
    Player player;
    const Nanos until = kStart + 6 * kSecond;
    const double slowness = 1.02;
    const std::vector<Reading> readings =
        run(player, callbackMoments(until, 1'000'000, -1, 0, slowness), until);
    std::vector<double> steps;
    double worstError = 0.0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        ASSERT_GE(readings[i].frame, readings[i - 1].frame) << "backwards at reading " << i;
        if (readings[i].at < kStart + 3 * kSecond) {
            continue; // learning the pace
        }
        steps.push_back(static_cast<double>(readings[i].frame - readings[i - 1].frame));
        const double truth =
            static_cast<double>(readings[i].at - kStart) * kFramesPerNano / slowness - kBuffer;
        worstError = std::max(worstError, std::abs(static_cast<double>(readings[i].frame) - truth));
    }
    double mean = 0.0;
    for (const double step : steps) {
        mean += step / static_cast<double>(steps.size());
    }
    double worstStep = 0.0;
    for (const double step : steps) {
        worstStep = std::max(worstStep, std::abs(step - mean));
    }
    EXPECT_NEAR(mean, 44100.0 / 60 / slowness, 2.0) << "the output's own pace";
    EXPECT_LT(worstStep, 0.2 * 44.1) << "steps vary by less than 0.2 ms";
    EXPECT_LT(worstError, 0.005 * 44100) << "within 5 ms of the sound being heard";
}

TEST(ClockedPosition, WaitsForAStarvedOutputAndCatchesUpAfterIt) {
    Player player;
    const Nanos until = kStart + 3 * kSecond;
    // Callbacks stop for 300 ms after the first second.
    const std::vector<Reading> readings =
        run(player, callbackMoments(until, 0, 44, 300'000'000), until);
    std::uint64_t handedBeforeGap = 44 * kBuffer;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        ASSERT_GE(readings[i].frame, readings[i - 1].frame) << "backwards at reading " << i;
        if (readings[i].at > kStart + kSecond + 50'000'000 &&
            readings[i].at < kStart + kSecond + 250'000'000) {
            EXPECT_LE(readings[i].frame, handedBeforeGap) << "never past what was handed over";
        }
    }
    const double truth =
        static_cast<double>(readings.back().at - kStart - 300'000'000) * kFramesPerNano - kBuffer;
    EXPECT_NEAR(static_cast<double>(readings.back().frame), truth, 0.010 * 44100);
}

TEST(ClockedPosition, PauseKeepsWhatWasHeardAndResumesFromIt) {
    Player player;
    const std::vector<Nanos> callbacks = callbackMoments(kStart + kSecond, 0);
    for (const Nanos at : callbacks) {
        player.callback(at);
    }
    const Nanos pauseAt = callbacks.back() + 10'000'000;
    const std::uint64_t heard = player.position(pauseAt);
    ASSERT_EQ(player.mixer.pause(player.stream, pauseAt), BASS_OK);
    player.callback(pauseAt + 20'000'000);
    EXPECT_EQ(player.position(pauseAt + kSecond), heard);
    ASSERT_EQ(player.mixer.play(player.stream, false, pauseAt + kSecond), BASS_OK);
    // The next callback hands over the sound from the heard position on.
    player.callback(pauseAt + kSecond + 1'000'000);
    EXPECT_GE(player.position(pauseAt + kSecond + 2'000'000), heard);
    EXPECT_LE(player.position(pauseAt + kSecond + 2'000'000), heard + 2 * 44);
}

} // namespace
} // namespace testing_audio
