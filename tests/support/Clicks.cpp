// The click music, the monitor's recorder, finding the clicks and placing recorded frames in time.
#include "tests/support/Clicks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace sound_server {

namespace {

// A click: a short full-scale burst at a tenth of the sampling rate, sharp from its first
// frame; it is found where the monitor first goes above kOnsetLevel after a quiet stretch.
constexpr double kClickFrequency = kRate / 10.0;
// At a tenth of the rate the wave moves 36 degrees a frame. Frame 0 of a click is sin(0) = 0 and
// frame 1 is 0.9 * 0.588 = 0.53, about 17,300 in 16 bits and well above the onset level of 8191.
// Played at full volume, a click is thus found one frame after its start.
constexpr float kClickAmplitude = 0.9f;
constexpr int kOnsetLevel = 32767 / 4;
constexpr auto kMonitorStartTimeout = std::chrono::seconds(10);
// A moment is placed in the recording by the capture times noted within this many seconds of it
// (the recorder notes one every few milliseconds), when there are at least kFewestAnchors.
constexpr double kAnchorWindow = 0.25;
// The median of five is not carried off by two bad capture times.
constexpr std::size_t kFewestAnchors = 5;

// Takes a copy because nth_element reorders it. The list must not be empty, which both callers
// ensure with kFewestAnchors; for an even count the result is the upper of the two middle values.
double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

// The steady clock does not jump when the system time is set. The recorder's capture times come
// from it, so moments compared with them must too.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Builds interleaved stereo, hence two samples a frame, with the same value left and right. A
// click that runs past the end is cut off there.
std::vector<float> clickMusic(std::int64_t frames, const std::vector<std::int64_t>& clicks) {
    std::vector<float> samples(static_cast<std::size_t>(2 * frames), 0.0f);
    for (const std::int64_t click : clicks) {
        for (int i = 0; i < kClickFrames && click + i < frames; ++i) {
            const float value =
                kClickAmplitude *
                static_cast<float>(std::sin(2.0 * M_PI * kClickFrequency * i / kRate));
            samples[static_cast<std::size_t>(2 * (click + i))] = value;
            samples[static_cast<std::size_t>(2 * (click + i) + 1)] = value;
        }
    }
    return samples;
}

MonitorRecorder::MonitorRecorder(const std::string& source) {
    // The server is handled on the loop's own thread. State callbacks merely signal that loop, and
    // the constructor sleeps in waitReady and openStream until the state it needs is reached.
    loop = pa_threaded_mainloop_new();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "grumblefern-monitor");
    // Set before connecting, so that no state change is missed.
    pa_context_set_state_callback(context, onContextState, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
        throw "cannot reach the sound server to record: " + error();
    }
    // Waiting on the loop requires its lock, and so does any use of the context or stream now that
    // the thread runs.
    pa_threaded_mainloop_lock(loop);
    const bool recording = waitReady() && openStream(source);
    pa_threaded_mainloop_unlock(loop);
    if (!recording) {
        throw "cannot record " + source + ": " + error();
    }
}

MonitorRecorder::~MonitorRecorder() {
    // Stopping joins the thread, so no callback can run during the teardown below and no lock is
    // needed. It must not be called with the lock held.
    pa_threaded_mainloop_stop(loop);
    if (stream != nullptr) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_free(loop);
}

void MonitorRecorder::waitForSound() {
    const auto deadline = std::chrono::steady_clock::now() + kMonitorStartTimeout;
    // Any frame ends the wait, even a silent one: this checks that the recording runs, not that
    // something is playing.
    while (recordedFrames() == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::string("the monitor records nothing");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void MonitorRecorder::stop() {
    // Once the thread has ended, no further frames or capture times are added.
    pa_threaded_mainloop_stop(loop);
}

std::size_t MonitorRecorder::recordedFrames() {
    // read() appends to frames on the loop's thread, which holds this lock while it runs
    // callbacks.
    pa_threaded_mainloop_lock(loop);
    const std::size_t count = frames.size();
    pa_threaded_mainloop_unlock(loop);
    return count;
}

void MonitorRecorder::onContextState(pa_context* /*context*/, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void MonitorRecorder::onStreamState(pa_stream* /*stream*/, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void MonitorRecorder::onRead(pa_stream* stream, std::size_t /*bytes*/, void* user) {
    static_cast<MonitorRecorder*>(user)->read(stream);
}

bool MonitorRecorder::waitReady() {
    pa_context_state_t state = pa_context_get_state(context);
    // The wait gives up the lock while it sleeps and can wake for other signals, so the state is
    // read again each time. A failed or ended connection leaves the loop too, and gives false.
    while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(loop);
        state = pa_context_get_state(context);
    }
    return state == PA_CONTEXT_READY;
}

bool MonitorRecorder::openStream(const std::string& source) {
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
    // Asks for pieces of 5 ms, which keeps the reads, and with them the capture times, close
    // together.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(5000, &spec));
    // The timing flags keep the stream's latency up to date and interpolated between updates,
    // which read() relies on for its capture times.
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

// The record stream's latency is the source's plus what waits unread: the first unread frame
// reached the source that long ago.
void MonitorRecorder::read(pa_stream* from) {
    const double now = secondsNow();
    pa_usec_t latency = 0;
    int negative = 0;
    // Taken before any frame is read, while frames.size() is still the index of the first unread
    // one. A latency of 20,000 µs places that frame 0.02 s before now. When no latency is known
    // yet, the frames are still recorded but no capture time is noted.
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
            // Keeps the left channel alone. Null data with a size is a gap in the recording; it is
            // filled with zeros so that later frame numbers still match their time.
            frames.push_back(samples == nullptr ? std::int16_t{0} : samples[2 * i]);
        }
        // Without the drop, the next peek would return the same piece again.
        pa_stream_drop(from);
    }
}

std::string MonitorRecorder::error() const {
    return pa_strerror(pa_context_errno(context));
}

std::vector<std::int64_t> findClicks(const std::vector<std::int16_t>& left) {
    std::vector<std::int64_t> onsets;
    // Far enough back that a click in the very first frame counts: 0 - (-kQuietBeforeClick - 1) is
    // one more than the quiet needed.
    std::int64_t lastLoud = -kQuietBeforeClick - 1;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::abs(static_cast<int>(left[i])) > kOnsetLevel) {
            const auto frame = static_cast<std::int64_t>(i);
            if (frame - lastLoud > kQuietBeforeClick) {
                onsets.push_back(frame);
            }
            // Updated for each loud frame, not just for onsets, so the quiet is measured from the
            // end of a burst and its later peaks do not count as new clicks.
            lastLoud = frame;
        }
    }
    return onsets;
}

std::optional<double> recordingStartNear(const std::vector<MonitorRecorder::Anchor>& anchors,
                                         double time) {
    std::vector<double> starts;
    for (const auto& anchor : anchors) {
        if (std::abs(anchor.captured - time) <= kAnchorWindow) {
            // Each capture time gives its own estimate of when frame 0 was recorded: frame 2 *
            // kRate captured at 12.0 s puts the start at 10.0 s. Using those near the given time
            // keeps a drift between the two clocks small.
            starts.push_back(anchor.captured - static_cast<double>(anchor.frame) / kRate);
        }
    }
    if (starts.size() < kFewestAnchors) {
        return std::nullopt;
    }
    return median(starts);
}

std::optional<double> timeOfFrame(const std::vector<MonitorRecorder::Anchor>& anchors,
                                  std::int64_t frame) {
    std::vector<double> times;
    for (const auto& anchor : anchors) {
        const double apart = static_cast<double>(frame - static_cast<std::int64_t>(anchor.frame));
        // Here the nearness is measured in frames, on either side. A frame kRate / 10 after one
        // captured at 12.0 s is placed at 12.1 s.
        if (std::abs(apart) <= kAnchorWindow * kRate) {
            times.push_back(anchor.captured + apart / kRate);
        }
    }
    if (times.size() < kFewestAnchors) {
        return std::nullopt;
    }
    return median(times);
}

} // namespace sound_server
