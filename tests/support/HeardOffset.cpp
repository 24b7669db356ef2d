// The heard-offset measurement: click music through the stand-in, its positions read against the
// clicks on the monitor.
#include "tests/support/HeardOffset.h"

#include "platform/bass/Bass.h"
#include "tests/support/Clicks.h"
#include "tests/support/VorbisTestFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace sound_server {

namespace {

// Clicks every half second from half a second on: far more apart than any offset measured, so
// each moment is matched with the right click.
constexpr std::int64_t kClickSpacing = 22050;
// Moments are compared from the second click on (a second into the music): while a new stream
// starts, the sink changes its latency and takes back sound it had mixed ahead, and the monitor's
// timing is not to be trusted.
constexpr std::int64_t kFirstComparedClick = 1;
// Readings whose own call took longer than this (the thread was put aside) say nothing exact.
constexpr double kLongestReading = 0.001;
constexpr auto kReadingPeriod = std::chrono::nanoseconds(1'000'000'000 / 60);
// The recorder runs this long before the music starts and after it ends.
constexpr auto kRecordMargin = std::chrono::milliseconds(500);

std::vector<std::int64_t> clicksEvery(std::int64_t spacing, std::int64_t frames) {
    std::vector<std::int64_t> clicks;
    for (std::int64_t click = spacing; click + kClickFrames < frames; click += spacing) {
        clicks.push_back(click);
    }
    return clicks;
}

struct Reading {
    double time;        // steady-clock seconds
    std::int64_t frame; // the stand-in's heard position
};

// The stand-in plays the music from its start; its heard position is read 60 times a second.
std::vector<Reading> playAndRead(const std::vector<unsigned char>& music, double seconds) {
    if (!BASS_Init(1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr)) {
        throw std::string("the audio stand-in found no output");
    }
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, music.data(), 0, music.size(), 0);
    if (stream == 0 || !BASS_ChannelPlay(stream, TRUE)) {
        BASS_Free();
        throw std::string("the audio stand-in did not play the click music");
    }
    std::vector<Reading> readings;
    const auto start = std::chrono::steady_clock::now();
    const auto count = static_cast<int>(seconds * 60.0);
    for (int i = 1; i <= count; ++i) {
        std::this_thread::sleep_until(start + i * kReadingPeriod);
        const double before = secondsNow();
        const QWORD bytes = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
        const double after = secondsNow();
        if (after - before <= kLongestReading) {
            readings.push_back({(before + after) / 2.0, static_cast<std::int64_t>(bytes / 4)});
        }
    }
    BASS_Free();
    return readings;
}

double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

} // namespace

OffsetFigures measureHeardOffset(const std::string& monitorSource, double seconds) {
    const auto musicFrames = static_cast<std::int64_t>((seconds + 1.0) * kRate);
    const std::vector<unsigned char> music = testing_audio::encodeVorbis(
        clickMusic(musicFrames, clicksEvery(kClickSpacing, musicFrames)), 2, 44100, 0.8f);
    std::int64_t clicksPlayed = 0;
    const auto heardFrames = static_cast<std::int64_t>(seconds * kRate);
    for (std::int64_t click = kClickSpacing; click + kClickFrames < heardFrames;
         click += kClickSpacing) {
        ++clicksPlayed;
    }

    MonitorRecorder recorder(monitorSource);
    recorder.waitForSound();
    std::this_thread::sleep_for(kRecordMargin);
    const std::vector<Reading> readings = playAndRead(music, seconds);
    std::this_thread::sleep_for(kRecordMargin);
    recorder.stop();

    const std::vector<std::int64_t> onsets = findClicks(recorder.left());
    // Clicks after the readings ended may or may not have reached the monitor.
    if (clicksPlayed <= kFirstComparedClick) {
        throw std::string("too short to compare");
    }
    if (static_cast<std::int64_t>(onsets.size()) < clicksPlayed) {
        throw "the monitor received " + std::to_string(onsets.size()) + " clicks of the " +
            std::to_string(clicksPlayed) + " played";
    }
    OffsetFigures figures;
    std::vector<double> offsets;
    for (const Reading& reading : readings) {
        const std::optional<double> start = recordingStartNear(recorder.anchors(), reading.time);
        if (!start) {
            continue;
        }
        const double monitorFrame = (reading.time - *start) * kRate;
        // The music frame there, counted from the nearest click, so that a gap in what the
        // monitor got shifts only the moments beyond it.
        const auto next = std::lower_bound(onsets.begin(), onsets.begin() + clicksPlayed,
                                           static_cast<std::int64_t>(std::floor(monitorFrame)));
        auto nearest = next;
        if (next == onsets.begin() + clicksPlayed ||
            (next != onsets.begin() && monitorFrame - static_cast<double>(*(next - 1)) <
                                           static_cast<double>(*next) - monitorFrame)) {
            nearest = next - 1;
        }
        const auto click = static_cast<std::int64_t>(nearest - onsets.begin());
        if (click < kFirstComparedClick ||
            monitorFrame < static_cast<double>(onsets[kFirstComparedClick])) {
            continue;
        }
        const double musicFrame = static_cast<double>((click + 1) * kClickSpacing) + monitorFrame -
                                  static_cast<double>(*nearest);
        offsets.push_back((static_cast<double>(reading.frame) - musicFrame) / kRate * 1000.0);
        figures.series.emplace_back(reading.time - readings.front().time, offsets.back());
    }
    if (offsets.empty()) {
        throw std::string("no reading fell after the clicks compared began");
    }
    figures.moments = offsets.size();
    figures.clicks = static_cast<std::size_t>(clicksPlayed);
    figures.medianMs = quantile(offsets, 0.5);
    std::vector<double> sizes;
    for (const double offset : offsets) {
        sizes.push_back(std::abs(offset));
    }
    figures.p95Ms = quantile(sizes, 0.95);
    figures.maxMs = *std::max_element(sizes.begin(), sizes.end());
    return figures;
}

std::string describe(const OffsetFigures& figures) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "median %+.2f ms, p95 %.2f ms, max %.2f ms over %zu moments (%zu clicks)",
                  figures.medianMs, figures.p95Ms, figures.maxMs, figures.moments, figures.clicks);
    return text;
}

} // namespace sound_server
