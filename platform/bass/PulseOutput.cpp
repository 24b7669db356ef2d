// The libpulse playback stream of the audio stand-in and the heard position it reports.
#include "platform/bass/PulseOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform::bass {

namespace {

constexpr std::uint32_t kBytesPerFrame = kOutputChannels * sizeof(std::int16_t);
// What the server is asked to hold in all (its buffer, the sink's, the device's) and how much
// it asks for at once: small enough that the sound follows a seek at once, large enough that a
// busy machine does not run it dry. The heard position counts whatever the server really holds.
constexpr pa_usec_t kTargetLatencyUsec = 50'000;
constexpr pa_usec_t kRequestUsec = 10'000;
// A server that does not answer within this long counts as none.
constexpr pa_usec_t kConnectTimeoutUsec = 5'000'000;

Nanos steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool driverNamesPulse(const char* driver) {
    return std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0 ||
           std::strcmp(driver, "pipewire") == 0;
}

} // namespace

struct PulseOutput::Connection {
    explicit Connection(Mixer& m) : mixer(m) {}
    ~Connection() {
        // The loop's thread is stopped first, so no callback runs while the stream goes.
        if (loop != nullptr) {
            pa_threaded_mainloop_stop(loop);
        }
        if (stream != nullptr) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop != nullptr) {
            pa_threaded_mainloop_free(loop);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connect(std::string& why);
    bool openStream(std::string& why);
    void feed(std::size_t bytes);
    std::uint32_t heldAfter(std::uint64_t frames);
    static void onTimeout(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                          void* user);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* user);

    Mixer& mixer;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::uint64_t writtenFrames = 0; // everything written to the stream since it opened
    bool timedOut = false;
};

namespace {

void wakeWaiter(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_signal(loop, 0);
}

void onContextState(pa_context* /*context*/, void* loop) {
    wakeWaiter(static_cast<pa_threaded_mainloop*>(loop));
}

void onStreamState(pa_stream* /*stream*/, void* loop) {
    wakeWaiter(static_cast<pa_threaded_mainloop*>(loop));
}

std::string contextError(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

} // namespace

void PulseOutput::Connection::onTimeout(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                                        const struct timeval* /*tv*/, void* user) {
    auto* connection = static_cast<Connection*>(user);
    connection->timedOut = true;
    wakeWaiter(connection->loop);
}

void PulseOutput::Connection::onWrite(pa_stream* /*stream*/, std::size_t bytes, void* user) {
    static_cast<Connection*>(user)->feed(bytes);
}

bool PulseOutput::Connection::connect(std::string& why) {
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr) {
        why = "no libpulse main loop";
        return false;
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "grumblefern");
    if (context == nullptr) {
        why = "no libpulse context";
        return false;
    }
    pa_context_set_state_callback(context, onContextState, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why = contextError(context);
        return false;
    }
    if (pa_threaded_mainloop_start(loop) < 0) {
        why = "the libpulse thread did not start";
        return false;
    }
    pa_threaded_mainloop_lock(loop);
    pa_time_event* timeout =
        pa_context_rttime_new(context, pa_rtclock_now() + kConnectTimeoutUsec, onTimeout, this);
    pa_context_state_t state = pa_context_get_state(context);
    while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !timedOut) {
        pa_threaded_mainloop_wait(loop);
        state = pa_context_get_state(context);
    }
    const bool ready = state == PA_CONTEXT_READY;
    if (!ready) {
        why = timedOut ? "the server did not answer" : contextError(context);
    }
    const bool opened = ready && openStream(why);
    if (timeout != nullptr) {
        pa_threaded_mainloop_get_api(loop)->time_free(timeout);
    }
    pa_threaded_mainloop_unlock(loop);
    return opened;
}

// Called with the loop locked.
bool PulseOutput::Connection::openStream(std::string& why) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = kOutputRate;
    spec.channels = kOutputChannels;
    stream = pa_stream_new(context, "music", &spec, nullptr);
    if (stream == nullptr) {
        why = contextError(context);
        return false;
    }
    pa_stream_set_state_callback(stream, onStreamState, loop);
    pa_stream_set_write_callback(stream, onWrite, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUsec, &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestUsec, &spec));
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        why = contextError(context);
        return false;
    }
    pa_stream_state_t state = pa_stream_get_state(stream);
    while (state != PA_STREAM_READY && PA_STREAM_IS_GOOD(state) && !timedOut) {
        pa_threaded_mainloop_wait(loop);
        state = pa_stream_get_state(stream);
    }
    if (state != PA_STREAM_READY) {
        why = timedOut ? "the server did not open a stream" : contextError(context);
        return false;
    }
    return true;
}

// How many frames the server holds, not yet heard, once it has `frames` more: all that was
// written minus the stream's playback time, the sample reaching the sink now as the server
// counts it (interpolated between its timing reports). Before the first report nothing has
// been heard.
std::uint32_t PulseOutput::Connection::heldAfter(std::uint64_t frames) {
    const std::uint64_t written = writtenFrames + frames;
    pa_usec_t playedUsec = 0;
    if (pa_stream_get_time(stream, &playedUsec) < 0) {
        playedUsec = 0;
    }
    const std::uint64_t heard = std::min(written, playedUsec * kOutputRate / 1'000'000);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(written - heard, UINT32_MAX));
}

// Called on the loop's thread when the server wants `bytes` more.
void PulseOutput::Connection::feed(std::size_t bytes) {
    while (bytes >= kBytesPerFrame) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) {
            return;
        }
        size -= size % kBytesPerFrame;
        if (size == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        const std::uint64_t frames = size / kBytesPerFrame;
        mixer.render(static_cast<std::int16_t*>(data), static_cast<std::uint32_t>(frames),
                     steadyNow(), heldAfter(frames));
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
        writtenFrames += frames;
        bytes -= std::min(bytes, size);
    }
}

PulseOutput::PulseOutput(std::unique_ptr<Connection> c) : connection(std::move(c)) {}

PulseOutput::~PulseOutput() = default;

std::unique_ptr<PulseOutput> PulseOutput::open(Mixer& mixer, std::string& why) {
    auto connection = std::make_unique<Connection>(mixer);
    if (!connection->connect(why)) {
        return nullptr;
    }
    return std::unique_ptr<PulseOutput>(new PulseOutput(std::move(connection)));
}

bool PulseOutput::wanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || driverNamesPulse(driver);
}

} // namespace platform::bass
