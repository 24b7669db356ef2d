// The music player: stream creation and its error texts, play and seek, time and spectrum.
#include "audio/BassPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Decoded sound: the audio library's output frames (44100 a second of 16-bit stereo).
constexpr double kBytesPerSecond = static_cast<double>(kBassOutputRate) * kBassBytesPerFrame;
// In BASS, device 0 is "no sound" and 1 is the first real output.
constexpr int kDevice = 1;
constexpr DWORD kFrequency = kBassOutputRate;
constexpr int kLastBin = kBassFft512Bins - 1;

// The audio library's stream creation errors, as the player reports them.
const char* streamErrorText(int code) {
    switch (code) {
    case BASS_ERROR_MEM:
        return "Insufficent memory.";
    case BASS_ERROR_FORMAT:
        return "The sample format is not supported by the device/drivers. If the stream is more "
               "than stereo or the BASS_SAMPLE_FLOAT flag is used, it could be that they are not "
               "supported (ie. no WDM drivers).";
    case BASS_ERROR_INIT:
        return "BASS_Init has not been successfully called. This should not happen at all.";
    case BASS_ERROR_ILLPARAM:
        return "Zero-length music file. File is proabelby corrupted.";
    case BASS_ERROR_NO3D:
        return "Couldn't initialize 3D support for the stream.";
    case BASS_ERROR_NOTAVAIL:
        return "Only decoding streams (BASS_STREAM_DECODE) are allowed when using the \"no "
               "sound\" device.";
    case BASS_ERROR_FILEFORM:
        return "The file's format is not recognised/supported.";
    case BASS_ERROR_SPEAKER:
        return "The device/drivers do not support the requested speaker(s), or you're attempting "
               "to assign a stereo stream to a mono speaker.";
    default:
        return "Unknown or undocumented BASS-error code";
    }
}

// trunc(seconds × 176400) as a byte position; values no position can hold go to the nearer end.
QWORD startBytes(double seconds) {
    const double bytes = std::trunc(seconds * kBytesPerSecond);
    // Written as a negated test so that NaN is caught along with zero and negative values. A start
    // of 1.5 seconds passes and gives byte 264600.
    if (!(bytes > 0.0)) {
        return 0;
    }
    constexpr double kLargest = 18446744073709549568.0; // the largest double below 2^64
    // Converting a double beyond the integer's range is undefined, so the value is capped first.
    return static_cast<QWORD>(std::min(bytes, kLargest));
}

} // namespace

BassPlayer::BassPlayer(HWND window) : stream(0), file(nullptr), spectrum{}, startSeconds(0.0) {
    // When this throws, the destructor does not run, so BASS_Free is called only after a
    // successful start.
    if (!BASS_Init(kDevice, kFrequency, BASS_DEVICE_LATENCY, window, nullptr)) {
        throw std::string("could not init bass");
    }
}

// The stream reads straight from the file's bytes, so it is freed before them, and the library
// last.
BassPlayer::~BassPlayer() {
    if (stream != 0) {
        BASS_StreamFree(stream);
    }
    if (file != nullptr) {
        closeDataFile(file);
    }
    BASS_Free();
}

void BassPlayer::load(std::string fileName, double start) {
    // A second load replaces the first: its stream and bytes are released, not leaked.
    if (stream != 0) {
        BASS_StreamFree(stream);
        // Reset at once, so that if loading fails below, play reports that no music is loaded and
        // the destructor frees nothing twice.
        stream = 0;
    }
    if (file != nullptr) {
        closeDataFile(file);
        file = nullptr;
    }
    // Reasons thrown inside are caught below and thrown again with the file's name in front.
    try {
        file = openDataFile(fileName.c_str());
        if (file == nullptr) {
            throw std::string("file not found") + archiveFailureNote();
        }
        // TRUE means the music is read from memory, which must stay valid as long as the stream.
        // Prescanning makes seeking exact for formats such as MP3.
        stream = BASS_StreamCreateFile(TRUE, file->data, 0, file->size, BASS_STREAM_PRESCAN);
        if (stream == 0) {
            throw std::string(streamErrorText(BASS_ErrorGetCode()));
        }
    } catch (const std::string& reason) {
        throw "Failed to load " + fileName + "\n" + reason;
    } catch (...) {
        throw "Failed to load " + fileName + "\nUnknown error";
    }
    startSeconds = start;
}

void BassPlayer::play() {
    if (stream == 0) {
        throw std::string("no music file loaded");
    }
    BASS_Start();
    // TRUE restarts from the beginning, so the seek to the start position has to come after it.
    BASS_ChannelPlay(stream, TRUE);
    if (startSeconds != 0.0) {
        BASS_ChannelSetPosition(stream, startBytes(startSeconds), BASS_POS_BYTE);
    }
}

float BassPlayer::getTime() {
    // Computed in double because a float can't hold every byte count past 16777216, about 95
    // seconds in. 352800 bytes give 2 seconds.
    return static_cast<float>(static_cast<double>(BASS_ChannelGetPosition(stream, BASS_POS_BYTE)) *
                              (1.0 / kBytesPerSecond));
}

void BassPlayer::updateSpectrum() {
    // Values stay until the next call, so spectrumAt returns the sound of the last update.
    BASS_ChannelGetData(stream, spectrum, BASS_DATA_FFT512);
}

float BassPlayer::spectrumAt(float position) {
    // NaN is replaced first because clamp would let it through to the index. With 256 bins,
    // position 0.5 gives 127.5 and reads bin 127.
    const float clamped = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
    return spectrum[static_cast<int>(clamped * kLastBin)];
}
