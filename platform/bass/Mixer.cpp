// Channels, mixing and the heard position of the audio stand-in.
#include "platform/bass/Mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::bass {

namespace {

// Frames decoded and mixed at once.
constexpr std::uint32_t kChunkFrames = 4096;
// The mono sound handed over most recently is kept this long for the spectrum (0.74 s: far
// more than an output holds plus the spectrum's 512 frames).
constexpr std::uint64_t kHistoryFrames = std::uint64_t{1} << 15;
constexpr std::uint64_t kHistoryMask = kHistoryFrames - 1;
// A clocked estimate moves this share of its error towards each callback's figure...
constexpr double kFollowGain = 1.0 / 16.0;
// ... and corrects its pace by this share of the error per callback interval (together a
// critically damped loop, settling in well under a second of callbacks), so that an output
// whose clock runs a little fast or slow is followed smoothly...
constexpr double kPaceGain = kFollowGain * kFollowGain / 4.0;
// ... unless it is this far off (about 93 ms), when it takes the callback's figure outright.
constexpr double kSnapFrames = 4096.0;
constexpr double kFramesPerNano = kOutputRate * 1e-9;
// The pace stays within 5% of the nominal rate whatever the callbacks do.
constexpr double kSlowestPace = kFramesPerNano * 0.95;
constexpr double kFastestPace = kFramesPerNano * 1.05;

float clip(float sample) {
    return std::clamp(sample, -1.0f, 1.0f);
}

} // namespace

struct Mixer::Channel {
    std::unique_ptr<VorbisDecoder> decoder;
    enum class State { stopped, playing, stalled, paused } state = State::stopped;
    std::uint64_t handed = 0;     // next frame to hand over (the decoder's position)
    std::uint64_t runStart = 0;   // where the current unbroken run of handed sound began
    std::uint64_t heard = 0;      // heard position: last reported, or where it stopped
    bool ended = false;           // nothing follows `handed`
    double anchorFrames = 0.0;    // clocked estimate: heard position at anchorTime,
    Nanos anchorTime = 0;         // moving on at
    double pace = kFramesPerNano; // frames per nanosecond
    std::vector<float> history = std::vector<float>(kHistoryFrames); // mono, by frame & mask
    // The spectrum shown while paused, and the heard position it was taken at (none: max).
    std::uint64_t previewAt = std::numeric_limits<std::uint64_t>::max();
    std::vector<float> preview = std::vector<float>(kSpectrumBins);
};

Mixer::Mixer(Timing t) : timing(t), decoded(2 * kChunkFrames), mixed(2 * kChunkFrames) {}

Mixer::~Mixer() = default;

Mixer::Channel* Mixer::find(HSTREAM handle) {
    const auto it = channels.find(handle);
    return it == channels.end() ? nullptr : it->second.get();
}

HSTREAM Mixer::add(std::unique_ptr<VorbisDecoder> decoder) {
    auto channel = std::make_unique<Channel>();
    channel->decoder = std::move(decoder);
    channel->ended = channel->decoder->length() == 0;
    std::lock_guard guard(lock);
    // Handles are not reused while the counter lasts, so a freed handle stays invalid.
    while (nextHandle == 0 || channels.count(nextHandle) != 0) {
        ++nextHandle;
    }
    const HSTREAM handle = nextHandle++;
    channels.emplace(handle, std::move(channel));
    return handle;
}

int Mixer::remove(HSTREAM handle) {
    std::unique_ptr<Channel> removed;
    std::lock_guard guard(lock);
    const auto it = channels.find(handle);
    if (it == channels.end()) {
        return BASS_ERROR_HANDLE;
    }
    removed = std::move(it->second);
    channels.erase(it);
    return BASS_OK;
}

void Mixer::removeAll() {
    std::lock_guard guard(lock);
    channels.clear();
}

std::uint64_t Mixer::heardNow(Channel& channel, Nanos now) {
    if (channel.state != Channel::State::playing || starved) {
        return channel.heard;
    }
    if (timing == Timing::driven) {
        channel.heard = channel.handed;
    } else {
        const double estimate =
            channel.anchorFrames + static_cast<double>(now - channel.anchorTime) * channel.pace;
        const std::uint64_t frame =
            estimate <= 0.0 ? 0 : static_cast<std::uint64_t>(std::min(estimate, 1e18));
        channel.heard = std::clamp(frame, channel.heard, channel.handed);
    }
    if (channel.ended && channel.heard >= channel.handed) {
        channel.state = Channel::State::stopped;
    }
    return channel.heard;
}

void Mixer::moveTo(Channel& channel, std::uint64_t frame, Nanos now) {
    channel.handed = frame;
    channel.runStart = frame;
    channel.heard = frame;
    channel.ended = frame >= channel.decoder->length();
    channel.anchorFrames = static_cast<double>(frame);
    channel.anchorTime = now;
}

void Mixer::follow(Channel& channel, Nanos now, std::uint32_t held) {
    const std::uint64_t target =
        std::max(channel.handed - std::min<std::uint64_t>(held, channel.handed), channel.runStart);
    const double interval = static_cast<double>(now - channel.anchorTime);
    const double estimate = channel.anchorFrames + interval * channel.pace;
    const double error = static_cast<double>(target) - estimate;
    if (std::abs(error) > kSnapFrames) {
        channel.anchorFrames = static_cast<double>(target);
    } else {
        channel.anchorFrames = estimate + error * kFollowGain;
        if (interval > 0.0) {
            channel.pace =
                std::clamp(channel.pace + error * kPaceGain / interval, kSlowestPace, kFastestPace);
        }
    }
    channel.anchorTime = now;
}

int Mixer::play(HSTREAM handle, bool restart, Nanos now) {
    std::lock_guard guard(lock);
    Channel* channel = find(handle);
    if (channel == nullptr) {
        return BASS_ERROR_HANDLE;
    }
    if (restart) {
        if (!channel->decoder->seek(0)) {
            return BASS_ERROR_UNKNOWN;
        }
        moveTo(*channel, 0, now);
    } else if (channel->state == Channel::State::playing) {
        return BASS_OK;
    }
    channel->state = Channel::State::playing;
    channel->anchorFrames = static_cast<double>(channel->heard);
    channel->anchorTime = now;
    heardNow(*channel, now); // a stream resumed at its end stops at once
    return BASS_OK;
}

int Mixer::pause(HSTREAM handle, Nanos now) {
    std::lock_guard guard(lock);
    Channel* channel = find(handle);
    if (channel == nullptr) {
        return BASS_ERROR_HANDLE;
    }
    if (channel->state != Channel::State::playing) {
        return channel->state == Channel::State::paused ? BASS_ERROR_ALREADY : BASS_ERROR_NOTAVAIL;
    }
    const std::uint64_t heard = heardNow(*channel, now);
    if (channel->state != Channel::State::playing) {
        return BASS_ERROR_NOTAVAIL; // it has just reached its end
    }
    channel->state = Channel::State::paused;
    // What was handed over but not heard is taken back, so play resumes at what was heard.
    if (channel->handed != heard) {
        if (!channel->decoder->seek(heard)) {
            channel->state = Channel::State::stalled;
            return BASS_ERROR_UNKNOWN;
        }
        channel->handed = heard;
        channel->ended = heard >= channel->decoder->length();
    }
    return BASS_OK;
}

int Mixer::state(HSTREAM handle, Nanos now, DWORD& active) {
    std::lock_guard guard(lock);
    Channel* channel = find(handle);
    if (channel == nullptr) {
        return BASS_ERROR_HANDLE;
    }
    heardNow(*channel, now);
    switch (channel->state) {
    case Channel::State::stopped:
        active = BASS_ACTIVE_STOPPED;
        break;
    case Channel::State::playing:
        active = starved ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
        break;
    case Channel::State::stalled:
        active = BASS_ACTIVE_STALLED;
        break;
    case Channel::State::paused:
        active = BASS_ACTIVE_PAUSED;
        break;
    }
    return BASS_OK;
}

int Mixer::position(HSTREAM handle, Nanos now, std::uint64_t& frame) {
    std::lock_guard guard(lock);
    Channel* channel = find(handle);
    if (channel == nullptr) {
        return BASS_ERROR_HANDLE;
    }
    frame = heardNow(*channel, now);
    return BASS_OK;
}

int Mixer::length(HSTREAM handle, std::uint64_t& frames) {
    std::lock_guard guard(lock);
    Channel* channel = find(handle);
    if (channel == nullptr) {
        return BASS_ERROR_HANDLE;
    }
    frames = channel->decoder->length();
    return BASS_OK;
}

int Mixer::setPosition(HSTREAM handle, std::uint64_t frame, Nanos now) {
    std::lock_guard guard(lock);
    Channel* channel = find(handle);
    if (channel == nullptr) {
        return BASS_ERROR_HANDLE;
    }
    if (frame > channel->decoder->length()) {
        return BASS_ERROR_ILLPARAM;
    }
    if (!channel->decoder->seek(frame)) {
        return BASS_ERROR_UNKNOWN;
    }
    moveTo(*channel, frame, now);
    if (channel->state == Channel::State::stalled) {
        channel->state = Channel::State::playing;
    }
    heardNow(*channel, now);
    return BASS_OK;
}

int Mixer::spectrum(HSTREAM handle, Nanos now, float* magnitudes) {
    std::lock_guard guard(lock);
    Channel* channel = find(handle);
    if (channel == nullptr) {
        return BASS_ERROR_HANDLE;
    }
    const std::uint64_t heard = heardNow(*channel, now);
    if (channel->state == Channel::State::paused && !starved) {
        pausedSpectrum(*channel, heard, magnitudes);
        return BASS_OK;
    }
    if (channel->state != Channel::State::playing || starved) {
        std::fill(magnitudes, magnitudes + kSpectrumBins, 0.0f); // nothing is being heard
        return BASS_OK;
    }
    // The kept sound: the current run, at most kHistoryFrames back from what was handed over.
    const std::uint64_t keptFrom =
        std::max(channel->runStart, channel->handed - std::min(channel->handed, kHistoryFrames));
    float samples[kSpectrumFrames];
    for (int i = 0; i < kSpectrumFrames; ++i) {
        const std::uint64_t back = static_cast<std::uint64_t>(kSpectrumFrames - i);
        const bool kept =
            heard >= back && heard - back >= keptFrom && heard - back < channel->handed;
        samples[i] = kept ? channel->history[(heard - back) & kHistoryMask] : 0.0f;
    }
    analyser.compute(samples, magnitudes);
    return BASS_OK;
}

void Mixer::pausedSpectrum(Channel& channel, std::uint64_t heard, float* magnitudes) {
    // A paused channel (one that an editor moved, say) shows the sound at its position: the
    // frames before it are decoded again, and the decoder goes back to where it resumes.
    if (channel.previewAt != heard) {
        const std::uint64_t from = heard - std::min<std::uint64_t>(heard, kSpectrumFrames);
        const auto missing = static_cast<std::size_t>(kSpectrumFrames - (heard - from));
        float samples[kSpectrumFrames] = {};
        if (heard > from && channel.decoder->seek(from)) {
            const long got =
                channel.decoder->read(decoded.data(), static_cast<std::uint32_t>(heard - from));
            for (long i = 0; i < got; ++i) {
                const float left = clip(decoded[2 * static_cast<std::size_t>(i)]);
                const float right = clip(decoded[2 * static_cast<std::size_t>(i) + 1]);
                samples[missing + static_cast<std::size_t>(i)] = (left + right) * 0.5f;
            }
            channel.decoder->seek(channel.handed);
        }
        analyser.compute(samples, channel.preview.data());
        channel.previewAt = heard;
    }
    std::copy(channel.preview.begin(), channel.preview.end(), magnitudes);
}

void Mixer::render(std::int16_t* out, std::uint32_t frames, Nanos now, std::uint32_t held) {
    std::lock_guard guard(lock);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t chunk = std::min(frames - done, kChunkFrames);
        std::fill(mixed.begin(), mixed.begin() + 2 * chunk, 0.0f);
        for (auto& [handle, channel] : channels) {
            if (channel->state != Channel::State::playing || starved || channel->ended) {
                continue;
            }
            const long got = channel->decoder->read(decoded.data(), chunk);
            if (got < 0) {
                heardNow(*channel, now);
                channel->state = Channel::State::stalled; // the data cannot be decoded further
                continue;
            }
            const auto count = static_cast<std::uint32_t>(got);
            for (std::uint32_t i = 0; i < count; ++i) {
                const float left = clip(decoded[2 * i]);
                const float right = clip(decoded[2 * i + 1]);
                mixed[2 * i] += left;
                mixed[2 * i + 1] += right;
                channel->history[(channel->handed + i) & kHistoryMask] = (left + right) * 0.5f;
            }
            channel->handed += count;
            if (count < chunk || channel->handed >= channel->decoder->length()) {
                channel->ended = true;
            }
        }
        if (out != nullptr) {
            for (std::uint32_t i = 0; i < 2 * chunk; ++i) {
                out[2 * done + i] =
                    static_cast<std::int16_t>(std::lrint(clip(mixed[i]) * 32767.0f));
            }
        }
        done += chunk;
    }
    for (auto& [handle, channel] : channels) {
        if (channel->state == Channel::State::playing && !starved) {
            if (timing == Timing::clocked) {
                follow(*channel, now, held);
            }
            heardNow(*channel, now);
        }
    }
}

void Mixer::setStarved(bool value) {
    std::lock_guard guard(lock);
    starved = value;
}

} // namespace platform::bass
