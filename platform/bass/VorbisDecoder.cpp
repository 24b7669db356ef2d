// Ogg Vorbis from memory through libvorbisfile's callback interface, mixed down to stereo and
// converted to 44.1 kHz. Every count the stream claims is checked before it is used.
#include "platform/bass/VorbisDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace platform::bass {

namespace {

// Bounds on what a stream may claim: rates up to 768 kHz and about 290 days of sound. Beyond
// them the stream is refused instead of trusted.
constexpr long kMaxSourceRate = 768000;
constexpr std::uint64_t kMaxFrames = std::uint64_t{1} << 40;
// Source frames asked of libvorbisfile at once.
constexpr int kDecodeChunk = 4096;

// The bytes libvorbisfile reads through the callbacks below.
struct MemorySource {
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

std::size_t readMemory(void* destination, std::size_t size, std::size_t count, void* source) {
    auto* memory = static_cast<MemorySource*>(source);
    if (size == 0 || count == 0) {
        return 0;
    }
    const std::size_t left = memory->size - memory->position;
    const std::size_t items = std::min(count, left / size);
    std::memcpy(destination, memory->data + memory->position, items * size);
    memory->position += items * size;
    return items;
}

int seekMemory(void* source, ogg_int64_t offset, int whence) {
    auto* memory = static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<ogg_int64_t>(memory->position);
        break;
    case SEEK_END:
        base = static_cast<ogg_int64_t>(memory->size);
        break;
    default:
        return -1;
    }
    const auto size = static_cast<ogg_int64_t>(memory->size);
    if (offset < -base || offset > size - base) {
        return -1;
    }
    memory->position = static_cast<std::size_t>(base + offset);
    return 0;
}

long tellMemory(void* source) {
    return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

// Weights of one source channel in the left and right output.
struct ChannelWeight {
    float left;
    float right;
};

// Stereo weights for a stream of `channels` channels in Vorbis channel order: fronts to their
// side, centre and rear centre to both, surrounds to their side, LFE dropped; each side is then
// scaled so that its weights sum to at most 1 (a full-scale source cannot clip).
std::vector<ChannelWeight> downmixWeights(int channels) {
    // One letter per channel, Vorbis order for 1 to 8 channels: M mono, L/R front, C centre,
    // l/r surround or rear, c rear centre, E low-frequency effects.
    static const char* const kLayouts[] = {"",      "M",      "LR",      "LCR",     "LRlr",
                                           "LCRlr", "LCRlrE", "LCRlrcE", "LCRlrlrE"};
    constexpr float kSide = 0.70710678f;
    std::vector<ChannelWeight> weights(static_cast<std::size_t>(channels));
    if (channels > 8) {
        std::fill(weights.begin(), weights.end(), ChannelWeight{1.0f, 1.0f});
    } else {
        for (int c = 0; c < channels; ++c) {
            ChannelWeight w{};
            switch (kLayouts[channels][c]) {
            case 'M':
                w = {1.0f, 1.0f};
                break;
            case 'L':
                w = {1.0f, 0.0f};
                break;
            case 'R':
                w = {0.0f, 1.0f};
                break;
            case 'C':
                w = {kSide, kSide};
                break;
            case 'l':
                w = {kSide, 0.0f};
                break;
            case 'r':
                w = {0.0f, kSide};
                break;
            case 'c':
                w = {0.5f, 0.5f};
                break;
            default:
                break;
            }
            weights[static_cast<std::size_t>(c)] = w;
        }
    }
    float leftSum = 0.0f;
    float rightSum = 0.0f;
    for (const ChannelWeight& w : weights) {
        leftSum += w.left;
        rightSum += w.right;
    }
    for (ChannelWeight& w : weights) {
        w.left /= std::max(leftSum, 1.0f);
        w.right /= std::max(rightSum, 1.0f);
    }
    return weights;
}

} // namespace

struct VorbisDecoder::State {
    MemorySource source{};
    OggVorbis_File file{};
    bool fileOpen = false;
    long sourceRate = 0;
    int sourceChannels = 0;
    std::vector<ChannelWeight> weights;
    std::uint64_t sourceLength = 0; // frames at the source rate
    std::uint64_t outLength = 0;    // frames at 44.1 kHz
    std::uint64_t outPosition = 0;

    // Converting rates: decoded stereo source frames from bufferStart on, up to where the
    // decoder stands.
    std::vector<float> buffer;
    std::uint64_t bufferStart = 0;
    std::size_t bufferFrames = 0;
    bool sourceEnded = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (fileOpen) {
            ov_clear(&file);
        }
    }

    // Decodes up to `frames` source frames as stereo into `out`; the count, 0 at the end, -1 when
    // the stream cannot be decoded further.
    long decodeSource(float* out, std::uint32_t frames) {
        std::uint32_t done = 0;
        while (done < frames) {
            float** pcm = nullptr;
            int link = 0;
            const int want = static_cast<int>(std::min<std::uint32_t>(frames - done, kDecodeChunk));
            const long got = ov_read_float(&file, &pcm, want, &link);
            if (got == OV_HOLE) {
                continue; // a gap in the data: libvorbisfile resumes after it
            }
            if (got < 0) {
                return done > 0 ? static_cast<long>(done) : -1;
            }
            if (got == 0) {
                break;
            }
            const vorbis_info* info = ov_info(&file, link);
            if (info == nullptr || info->channels != sourceChannels || got > want) {
                return done > 0 ? static_cast<long>(done) : -1;
            }
            for (long i = 0; i < got; ++i) {
                float left = 0.0f;
                float right = 0.0f;
                for (int c = 0; c < sourceChannels; ++c) {
                    const float sample = pcm[c][i];
                    left += sample * weights[static_cast<std::size_t>(c)].left;
                    right += sample * weights[static_cast<std::size_t>(c)].right;
                }
                out[2 * (done + static_cast<std::uint32_t>(i))] = left;
                out[2 * (done + static_cast<std::uint32_t>(i)) + 1] = right;
            }
            done += static_cast<std::uint32_t>(got);
        }
        return static_cast<long>(done);
    }

    // The source frame that output frame `frame` starts at, and how far past it (0..1).
    std::uint64_t sourceFrameOf(std::uint64_t frame) const {
        return frame * static_cast<std::uint64_t>(sourceRate) / kOutputRate;
    }

    long readConverted(float* out, std::uint32_t frames) {
        const std::uint64_t count = std::min<std::uint64_t>(frames, outLength - outPosition);
        if (count == 0) {
            return 0;
        }
        const std::uint64_t first = sourceFrameOf(outPosition);
        const std::uint64_t last = sourceFrameOf(outPosition + count - 1) + 1;
        // Drop the frames before `first`; the buffer always ends where the decoder stands.
        const std::uint64_t drop =
            std::min<std::uint64_t>(first - std::min(first, bufferStart), bufferFrames);
        if (drop > 0) {
            std::memmove(buffer.data(), buffer.data() + 2 * drop,
                         2 * (bufferFrames - drop) * sizeof(float));
            bufferStart += drop;
            bufferFrames -= static_cast<std::size_t>(drop);
        }
        if (bufferFrames == 0 && bufferStart != first) {
            if (ov_pcm_seek(&file, static_cast<ogg_int64_t>(first)) != 0) {
                return -1;
            }
            bufferStart = first;
            sourceEnded = false;
        }
        const auto needed = static_cast<std::size_t>(last + 1 - bufferStart);
        if (buffer.size() < 2 * needed) {
            buffer.resize(2 * needed);
        }
        while (bufferFrames < needed && !sourceEnded) {
            const long got = decodeSource(buffer.data() + 2 * bufferFrames,
                                          static_cast<std::uint32_t>(needed - bufferFrames));
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                sourceEnded = true;
            }
            bufferFrames += static_cast<std::size_t>(got);
        }
        std::uint32_t done = 0;
        for (; done < count; ++done) {
            const std::uint64_t numerator =
                (outPosition + done) * static_cast<std::uint64_t>(sourceRate);
            const std::uint64_t index = numerator / kOutputRate - bufferStart;
            if (index >= bufferFrames) {
                break; // the stream ended before the length it claimed
            }
            const float fraction = static_cast<float>(numerator % kOutputRate) / kOutputRate;
            const float* a = buffer.data() + 2 * index;
            const float* b = index + 1 < bufferFrames ? a + 2 : a;
            out[2 * done] = a[0] + (b[0] - a[0]) * fraction;
            out[2 * done + 1] = a[1] + (b[1] - a[1]) * fraction;
        }
        outPosition += done;
        return static_cast<long>(done);
    }
};

VorbisDecoder::VorbisDecoder(std::unique_ptr<State> s) : state(std::move(s)) {}

VorbisDecoder::~VorbisDecoder() = default;

std::unique_ptr<VorbisDecoder> VorbisDecoder::open(const unsigned char* data, std::size_t size,
                                                   OpenError& error) {
    error = OpenError::none;
    try {
        auto s = std::make_unique<State>();
        s->source = MemorySource{data, size, 0};
        const ov_callbacks callbacks{readMemory, seekMemory, nullptr, tellMemory};
        // On failure libvorbisfile clears the file itself.
        if (ov_open_callbacks(&s->source, &s->file, nullptr, 0, callbacks) != 0) {
            error = OpenError::notVorbis;
            return nullptr;
        }
        s->fileOpen = true;
        const vorbis_info* info = ov_info(&s->file, 0);
        const ogg_int64_t total = ov_pcm_total(&s->file, -1);
        if (info == nullptr || info->rate < 1 || info->rate > kMaxSourceRate ||
            info->channels < 1 || total < 0 || static_cast<std::uint64_t>(total) > kMaxFrames) {
            error = OpenError::notVorbis;
            return nullptr;
        }
        // Chained streams are taken only when every link has the same rate and channel count.
        for (long link = 1; link < ov_streams(&s->file); ++link) {
            const vorbis_info* other = ov_info(&s->file, static_cast<int>(link));
            if (other == nullptr || other->rate != info->rate ||
                other->channels != info->channels) {
                error = OpenError::notVorbis;
                return nullptr;
            }
        }
        s->sourceRate = info->rate;
        s->sourceChannels = info->channels;
        s->weights = downmixWeights(info->channels);
        s->sourceLength = static_cast<std::uint64_t>(total);
        s->outLength = s->sourceLength * kOutputRate / static_cast<std::uint64_t>(info->rate);
        return std::unique_ptr<VorbisDecoder>(new VorbisDecoder(std::move(s)));
    } catch (const std::bad_alloc&) {
        error = OpenError::outOfMemory;
        return nullptr;
    }
}

std::uint64_t VorbisDecoder::length() const {
    return state->outLength;
}

std::uint64_t VorbisDecoder::position() const {
    return state->outPosition;
}

long VorbisDecoder::read(float* out, std::uint32_t frames) {
    if (state->sourceRate != static_cast<long>(kOutputRate)) {
        return state->readConverted(out, frames);
    }
    const std::uint64_t count =
        std::min<std::uint64_t>(frames, state->outLength - state->outPosition);
    const long got = state->decodeSource(out, static_cast<std::uint32_t>(count));
    if (got > 0) {
        state->outPosition += static_cast<std::uint64_t>(got);
    }
    return got;
}

bool VorbisDecoder::seek(std::uint64_t frame) {
    if (frame > state->outLength) {
        return false;
    }
    if (frame == state->outPosition) {
        return true; // already there (also for streams too short to seek in)
    }
    const std::uint64_t source = state->sourceFrameOf(frame);
    if (ov_pcm_seek(&state->file, static_cast<ogg_int64_t>(source)) != 0) {
        return false;
    }
    state->outPosition = frame;
    state->bufferStart = source;
    state->bufferFrames = 0;
    state->sourceEnded = false;
    return true;
}

} // namespace platform::bass
