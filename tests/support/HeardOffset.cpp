// The heard-offset measurement: the click music, the monitor's recorder, finding the clicks and
// comparing positions.
#include "tests/support/HeardOffset.h"

#include "platform/bass/Bass.h"
#include "tests/support/VorbisTestFile.h"

#include <pulse/pulseaudio.h>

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

constexpr double kRate = 44100.0;
// Clicks every half second from half a second on: far more apart than any offset measured, so
// each moment is matched with the right click.
constexpr std::int64_t kClickSpacing = 22050;
// A click: a short full-scale burst at a quarter of the sampling rate, sharp from its first
// frame; it is found where the monitor first goes above kOnsetLevel after a quiet stretch.
constexpr int kClickFrames = 96;
// Moments are compared from the second click on (a second into the music): while a new stream
// starts, the sink changes its latency and takes back sound it had mixed ahead, and the monitor's
// timing is not to be trusted.
constexpr std::int64_t kFirstComparedClick = 1;
constexpr double kClickFrequency = kRate / 10.0;
constexpr float kClickAmplitude = 0.9f;
constexpr int kOnsetLevel = 32767 / 4;
constexpr std::int64_t kQuietBeforeClick = 4410;
// Readings whose own call took longer than this (the thread was put aside) say nothing exact.
constexpr double kLongestReading = 0.001;
constexpr auto kReadingPeriod = std::chrono::nanoseconds(1'000'000'000 / 60);
// The recorder runs this long before the music starts and after it ends.
constexpr auto kRecordMargin = std::chrono::milliseconds(500);
constexpr auto kMonitorStartTimeout = std::chrono::seconds(10);
// A moment is placed in the recording by the capture times noted within this many seconds of it
// (the recorder notes one every few milliseconds), when there are at least kFewestAnchors.
constexpr double kAnchorWindow = 0.25;
constexpr std::size_t kFewestAnchors = 5;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<float> clickMusic(std::int64_t frames) {
    std::vector<float> samples(static_cast<std::size_t>(2 * frames), 0.0f);
    for (std::int64_t click = kClickSpacing; click + kClickFrames < frames;
         click += kClickSpacing) {
        for (int i = 0; i < kClickFrames; ++i) {
            const float value =
                kClickAmplitude *
                static_cast<float>(std::sin(2.0 * M_PI * kClickFrequency * i / kRate));
            samples[static_cast<std::size_t>(2 * (click + i))] = value;
            samples[static_cast<std::size_t>(2 * (click + i) + 1)] = value;
        }
    }
    return samples;
}

// Records a source's left channel with libpulse, noting for each read when the first frame of
// what was read reached the source.
class MonitorRecorder {
public:
    struct Anchor {
        std::size_t frame;
        double captured; // steady-clock seconds
    };

    explicit MonitorRecorder(const std::string& source) {
        loop = pa_threaded_mainloop_new();
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "grumblefern-monitor");
        pa_context_set_state_callback(context, onContextState, loop);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop) < 0) {
            throw "cannot reach the sound server to record: " + error();
        }
        pa_threaded_mainloop_lock(loop);
        const bool recording = waitReady() && openStream(source);
        pa_threaded_mainloop_unlock(loop);
        if (!recording) {
            throw "cannot record " + source + ": " + error();
        }
    }
    ~MonitorRecorder() {
        pa_threaded_mainloop_stop(loop);
        if (stream != nullptr) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_free(loop);
    }
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Ends the recording; the frames and anchors stay.
    void stop() { pa_threaded_mainloop_stop(loop); }
    std::size_t recordedFrames() {
        pa_threaded_mainloop_lock(loop);
        const std::size_t count = frames.size();
        pa_threaded_mainloop_unlock(loop);
        return count;
    }
    const std::vector<std::int16_t>& left() const { return frames; }
    const std::vector<Anchor>& anchors() const { return notes; }

private:
    static void onContextState(pa_context* /*context*/, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void onStreamState(pa_stream* /*stream*/, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }
    static void onRead(pa_stream* stream, std::size_t /*bytes*/, void* user) {
        static_cast<MonitorRecorder*>(user)->read(stream);
    }

    bool waitReady() {
        pa_context_state_t state = pa_context_get_state(context);
        while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
            pa_threaded_mainloop_wait(loop);
            state = pa_context_get_state(context);
        }
        return state == PA_CONTEXT_READY;
    }

    bool openStream(const std::string& source) {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_S16NE;
        spec.rate = static_cast<std::uint32_t>(kRate);
        spec.channels = 2;
        stream = pa_stream_new(context, "monitor", &spec, nullptr);
        if (stream == nullptr) {
            return false;
        }
        pa_stream_set_state_callback(stream, onStreamState, loop);
        pa_stream_set_read_callback(stream, onRead, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(5000, &spec));
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(stream, source.c_str(), &attributes, flags) < 0) {
            return false;
        }
        pa_stream_state_t state = pa_stream_get_state(stream);
        while (state != PA_STREAM_READY && PA_STREAM_IS_GOOD(state)) {
            pa_threaded_mainloop_wait(loop);
            state = pa_stream_get_state(stream);
        }
        return state == PA_STREAM_READY;
    }

    // The record stream's latency is the source's plus what waits unread: the first unread
    // frame reached the source that long ago.
    void read(pa_stream* from) {
        const double now = secondsNow();
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(from, &latency, &negative) == 0) {
            const double seconds = static_cast<double>(latency) * 1e-6;
            notes.push_back({frames.size(), negative != 0 ? now + seconds : now - seconds});
        }
        while (pa_stream_readable_size(from) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(from, &data, &bytes) < 0 || bytes == 0) {
                return;
            }
            const std::size_t count = bytes / (2 * sizeof(std::int16_t));
            const auto* samples = static_cast<const std::int16_t*>(data);
            for (std::size_t i = 0; i < count; ++i) {
                frames.push_back(samples == nullptr ? std::int16_t{0} : samples[2 * i]);
            }
            pa_stream_drop(from);
        }
    }

    std::string error() const { return pa_strerror(pa_context_errno(context)); }

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<std::int16_t> frames;
    std::vector<Anchor> notes;
};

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

std::vector<std::int64_t> findClicks(const std::vector<std::int16_t>& left) {
    std::vector<std::int64_t> onsets;
    std::int64_t lastLoud = -kQuietBeforeClick - 1;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::abs(static_cast<int>(left[i])) > kOnsetLevel) {
            const auto frame = static_cast<std::int64_t>(i);
            if (frame - lastLoud > kQuietBeforeClick) {
                onsets.push_back(frame);
            }
            lastLoud = frame;
        }
    }
    return onsets;
}

// The steady-clock time of the recording's frame 0 as the anchors around `time` say (their
// median): taken near each moment, so that sound the recorder lost (it counts only what it got)
// shifts the mapping only where it was lost.
bool recordingStartNear(const std::vector<MonitorRecorder::Anchor>& anchors, double time,
                        double& start) {
    std::vector<double> starts;
    for (const auto& anchor : anchors) {
        if (std::abs(anchor.captured - time) <= kAnchorWindow) {
            starts.push_back(anchor.captured - static_cast<double>(anchor.frame) / kRate);
        }
    }
    if (starts.size() < kFewestAnchors) {
        return false;
    }
    std::nth_element(starts.begin(), starts.begin() + starts.size() / 2, starts.end());
    start = starts[starts.size() / 2];
    return true;
}

double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

} // namespace

OffsetFigures measureHeardOffset(const std::string& monitorSource, double seconds) {
    const auto musicFrames = static_cast<std::int64_t>((seconds + 1.0) * kRate);
    const std::vector<unsigned char> music =
        testing_audio::encodeVorbis(clickMusic(musicFrames), 2, 44100, 0.8f);
    std::int64_t clicksPlayed = 0;
    const auto heardFrames = static_cast<std::int64_t>(seconds * kRate);
    for (std::int64_t click = kClickSpacing; click + kClickFrames < heardFrames;
         click += kClickSpacing) {
        ++clicksPlayed;
    }

    MonitorRecorder recorder(monitorSource);
    // A sink that has just started may take a second or so before its monitor delivers.
    const auto deadline = std::chrono::steady_clock::now() + kMonitorStartTimeout;
    while (recorder.recordedFrames() == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::string("the monitor records nothing");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
        double start = 0.0;
        if (!recordingStartNear(recorder.anchors(), reading.time, start)) {
            continue;
        }
        const double monitorFrame = (reading.time - start) * kRate;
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
