// The audio library's calls on the mixer, with the output chosen at BASS_Init: a PulseAudio
// server's stream (PulseOutput.h) when one is reachable and SDL_AUDIODRIVER leaves the choice
// open, else a sound card through SDL2 audio (its callback feeds the mixer from SDL's audio
// thread), or the driven output of BassDriven.h, which moves only when advanceDrivenOutput is
// called.
#include "platform/bass/Bass.h"
#include "platform/bass/BassDriven.h"
#include "platform/bass/Mixer.h"
#include "platform/bass/NoOutputMessage.h"
#include "platform/bass/PulseOutput.h"
#include "platform/win32/VerboseDrivers.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace platform::bass {
namespace {

constexpr std::uint32_t kBytesPerFrame = kBassBytesPerFrame;
static_assert(kSpectrumBins == kBassFft512Bins);
constexpr double kBytesPerSecond = static_cast<double>(kOutputRate) * kBytesPerFrame;
// Frames of one SDL audio buffer (about 23 ms). SDL's back-ends keep about two such buffers in
// the device after each callback (one playing, one queued), which is what the output holds.
constexpr Uint16 kOutputBufferFrames = 1024;
constexpr std::uint32_t kBuffersHeld = 2;
// Device numbers of BASS_Init that mean the system's default output.
constexpr int kDefaultDevice = 1;
constexpr int kDefaultDeviceAlias = -1;

thread_local int lastError = BASS_OK;

BOOL fail(int code) {
    lastError = code;
    return FALSE;
}

BOOL succeed() {
    lastError = BASS_OK;
    return TRUE;
}

Nanos now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The open output; created by BASS_Init, gone after BASS_Free. Only the caller's thread
// changes it; SDL's audio thread and libpulse's reach only the mixer. The server's stream is
// declared after the mixer, so it stops before the mixer goes.
struct Output {
    std::unique_ptr<Mixer> mixer;
    bool driven = false;
    SDL_AudioDeviceID device = 0; // 0 unless SDL plays
    std::uint32_t heldFrames = 0;
    std::unique_ptr<PulseOutput> server;
};

std::unique_ptr<Output> g_output;
std::atomic<bool> g_useDriven{false};
// Guards g_output, so that a tool may drive the output from a thread of its own. SDL's audio
// thread never takes it.
std::mutex g_outputLock;

void feedOutput(void* user, Uint8* stream, int length) {
    auto* output = static_cast<Output*>(user);
    output->mixer->render(reinterpret_cast<std::int16_t*>(stream),
                          static_cast<std::uint32_t>(length) / kBytesPerFrame, now(),
                          output->heldFrames);
}

void reportSoundOutput(const char* what) {
    if (platform::win32::verbose()) {
        std::fprintf(stderr, "sound output: %s\n", what);
    }
}

Mixer* mixer() {
    return g_output ? g_output->mixer.get() : nullptr;
}

BOOL result(int code) {
    return code == BASS_OK ? succeed() : fail(code);
}

// What the position and length calls check first: positions are in bytes only, and there must be
// an output. The caller holds g_outputLock.
BOOL checkBytePositions(DWORD mode) {
    if (mode != BASS_POS_BYTE) {
        return fail(BASS_ERROR_NOTAVAIL);
    }
    if (g_output == nullptr) {
        return fail(BASS_ERROR_HANDLE);
    }
    return TRUE;
}

constexpr QWORD kNoPosition = static_cast<QWORD>(-1);

} // namespace

void useDrivenOutput(bool driven) {
    g_useDriven = driven;
}

void advanceDrivenOutput(std::uint32_t frames, std::int16_t* mixed) {
    std::lock_guard guard(g_outputLock);
    if (g_output == nullptr || !g_output->driven) {
        if (mixed != nullptr) {
            std::fill(mixed, mixed + std::size_t{2} * frames, std::int16_t{0});
        }
        return;
    }
    g_output->mixer->render(mixed, frames, now(), 0);
}

void starveDrivenOutput(bool starved) {
    std::lock_guard guard(g_outputLock);
    if (g_output != nullptr && g_output->driven) {
        g_output->mixer->setStarved(starved);
    }
}

} // namespace platform::bass

using namespace platform::bass;

BOOL BASS_Init(int device, DWORD /*frequency*/, DWORD /*flags*/, HWND /*window*/,
               const void* /*guid*/) {
    // The output always runs at 44.1 kHz 16-bit stereo: positions are counted in its frames.
    std::lock_guard guard(g_outputLock);
    if (g_output != nullptr) {
        return fail(BASS_ERROR_ALREADY);
    }
    if (device != kDefaultDevice && device != kDefaultDeviceAlias) {
        return fail(BASS_ERROR_DEVICE);
    }
    try {
        auto output = std::make_unique<Output>();
        if (g_useDriven) {
            output->mixer = std::make_unique<Mixer>(Timing::driven);
            output->driven = true;
            g_output = std::move(output);
            return succeed();
        }
        output->mixer = std::make_unique<Mixer>(Timing::clocked);
        std::string serverProblem;
        if (PulseOutput::wanted()) {
            output->server = PulseOutput::open(*output->mixer, serverProblem);
            if (output->server != nullptr) {
                reportSoundOutput("PulseAudio server (libpulse)");
                g_output = std::move(output);
                return succeed();
            }
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            reportNoOutput(serverProblem, SDL_GetError());
            return fail(BASS_ERROR_DEVICE);
        }
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(kOutputRate);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = static_cast<Uint8>(kOutputChannels);
        wanted.samples = kOutputBufferFrames;
        wanted.callback = feedOutput;
        wanted.userdata = output.get();
        SDL_AudioSpec obtained{};
        // No changes allowed: SDL converts to whatever the sound server takes.
        output->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (output->device == 0) {
            reportNoOutput(serverProblem, SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return fail(BASS_ERROR_DEVICE);
        }
        output->heldFrames = kBuffersHeld * obtained.samples;
        reportSoundOutput((std::string("SDL audio driver ") + SDL_GetCurrentAudioDriver()).c_str());
        g_output = std::move(output);
        SDL_PauseAudioDevice(g_output->device, 0);
        return succeed();
    } catch (const std::bad_alloc&) {
        return fail(BASS_ERROR_MEM);
    }
}

BOOL BASS_Free() {
    std::unique_ptr<Output> output;
    {
        std::lock_guard guard(g_outputLock);
        output = std::move(g_output);
    }
    if (output == nullptr) {
        return fail(BASS_ERROR_INIT);
    }
    if (output->device != 0) {
        // Closing waits for the audio thread, which may be inside the mixer: no lock held here.
        SDL_CloseAudioDevice(output->device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return succeed();
}

BOOL BASS_Start() {
    std::lock_guard guard(g_outputLock);
    if (g_output == nullptr) {
        return fail(BASS_ERROR_INIT);
    }
    if (g_output->device != 0) {
        SDL_PauseAudioDevice(g_output->device, 0);
    }
    return succeed();
}

int BASS_ErrorGetCode() {
    return lastError;
}

HSTREAM BASS_StreamCreateFile(BOOL fromMemory, const void* file, QWORD offset, QWORD length,
                              DWORD /*flags*/) {
    std::lock_guard guard(g_outputLock);
    // Streams are always scanned whole on creation (the length is exact without a flag).
    if (g_output == nullptr) {
        return fail(BASS_ERROR_INIT);
    }
    // Only streams from memory are supported.
    if (!fromMemory || file == nullptr || length == 0 || offset > length) {
        return fail(BASS_ERROR_ILLPARAM);
    }
    if (length - offset > SIZE_MAX) {
        return fail(BASS_ERROR_MEM);
    }
    VorbisDecoder::OpenError error = VorbisDecoder::OpenError::none;
    auto decoder = VorbisDecoder::open(static_cast<const unsigned char*>(file) + offset,
                                       static_cast<std::size_t>(length - offset), error);
    if (decoder == nullptr) {
        return fail(error == VorbisDecoder::OpenError::outOfMemory ? BASS_ERROR_MEM
                                                                   : BASS_ERROR_FILEFORM);
    }
    try {
        const HSTREAM stream = mixer()->add(std::move(decoder));
        succeed();
        return stream;
    } catch (const std::bad_alloc&) {
        return fail(BASS_ERROR_MEM);
    }
}

BOOL BASS_StreamFree(HSTREAM stream) {
    std::lock_guard guard(g_outputLock);
    return g_output == nullptr ? fail(BASS_ERROR_HANDLE) : result(mixer()->remove(stream));
}

BOOL BASS_ChannelPlay(DWORD channel, BOOL restart) {
    std::lock_guard guard(g_outputLock);
    return g_output == nullptr ? fail(BASS_ERROR_HANDLE)
                               : result(mixer()->play(channel, restart != FALSE, now()));
}

BOOL BASS_ChannelPause(DWORD channel) {
    std::lock_guard guard(g_outputLock);
    return g_output == nullptr ? fail(BASS_ERROR_HANDLE) : result(mixer()->pause(channel, now()));
}

DWORD BASS_ChannelIsActive(DWORD channel) {
    std::lock_guard guard(g_outputLock);
    DWORD active = BASS_ACTIVE_STOPPED;
    if (g_output == nullptr) {
        fail(BASS_ERROR_HANDLE);
        return active;
    }
    result(mixer()->state(channel, now(), active));
    return active;
}

QWORD BASS_ChannelGetPosition(DWORD channel, DWORD mode) {
    std::lock_guard guard(g_outputLock);
    std::uint64_t frame = 0;
    if (checkBytePositions(mode) == FALSE ||
        result(mixer()->position(channel, now(), frame)) == FALSE) {
        return kNoPosition;
    }
    return frame * kBytesPerFrame;
}

QWORD BASS_ChannelGetLength(DWORD channel, DWORD mode) {
    std::lock_guard guard(g_outputLock);
    std::uint64_t frames = 0;
    if (checkBytePositions(mode) == FALSE || result(mixer()->length(channel, frames)) == FALSE) {
        return kNoPosition;
    }
    return frames * kBytesPerFrame;
}

BOOL BASS_ChannelSetPosition(DWORD channel, QWORD position, DWORD mode) {
    std::lock_guard guard(g_outputLock);
    if (checkBytePositions(mode) == FALSE) {
        return FALSE;
    }
    // A byte position inside a frame means that frame.
    return result(mixer()->setPosition(channel, position / kBytesPerFrame, now()));
}

double BASS_ChannelBytes2Seconds(DWORD /*channel*/, QWORD position) {
    return static_cast<double>(position) / kBytesPerSecond;
}

QWORD BASS_ChannelSeconds2Bytes(DWORD /*channel*/, double seconds) {
    // Whole frames, rounded down; the tiny allowance lets a frame's own time (converted to
    // seconds and back) land on that frame despite the last bit of rounding.
    constexpr double kAllowance = 1e-6;
    constexpr double kLastFrame = 4e18 / kBytesPerFrame;
    const double frames = std::floor(seconds * kOutputRate + kAllowance);
    if (!(frames > 0.0)) {
        return 0;
    }
    return static_cast<QWORD>(std::min(frames, kLastFrame)) * kBytesPerFrame;
}

DWORD BASS_ChannelGetData(DWORD channel, void* buffer, DWORD length) {
    std::lock_guard guard(g_outputLock);
    constexpr DWORD kFailed = static_cast<DWORD>(-1);
    if (buffer == nullptr || length != BASS_DATA_FFT512) {
        fail(BASS_ERROR_ILLPARAM);
        return kFailed;
    }
    if (g_output == nullptr) {
        fail(BASS_ERROR_HANDLE);
        return kFailed;
    }
    if (result(mixer()->spectrum(channel, now(), static_cast<float*>(buffer))) == FALSE) {
        return kFailed;
    }
    return kSpectrumBins * sizeof(float);
}
