// The music library operations the demo uses, under the audio library's names. The
// implementation plays through SDL2 audio, decodes Ogg Vorbis with libvorbisfile and takes the
// spectrum with KissFFT; none of that shows through this header.
#pragma once

#include "platform/win32/Win32.h"

#include <cstdint>

using QWORD = std::uint64_t;
using HSTREAM = DWORD;

constexpr DWORD BASS_DEVICE_LATENCY = 0x100;
constexpr DWORD BASS_STREAM_PRESCAN = 0x20000;
constexpr DWORD BASS_DATA_FFT512 = 0x80000000u;
constexpr DWORD BASS_POS_BYTE = 0;

// What every stream plays as: frames of two 16-bit channels at 44.1 kHz, whatever the file holds.
// BASS_POS_BYTE positions count bytes of these frames.
constexpr DWORD kBassOutputRate = 44100;
constexpr DWORD kBassOutputChannels = 2;
constexpr DWORD kBassBytesPerFrame = kBassOutputChannels * sizeof(std::int16_t);
// BASS_DATA_FFT512 gives this many magnitudes: bin k at k × 44100 / 512 Hz.
constexpr int kBassFft512Bins = 512 / 2;

// Channel states of BASS_ChannelIsActive.
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;

// Error codes of BASS_ErrorGetCode.
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_FORMAT = 6;
constexpr int BASS_ERROR_INIT = 8;
constexpr int BASS_ERROR_START = 9;
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_NO3D = 21;
constexpr int BASS_ERROR_DEVICE = 23;
constexpr int BASS_ERROR_NOTAVAIL = 37;
constexpr int BASS_ERROR_FILEFORM = 41;
constexpr int BASS_ERROR_SPEAKER = 42;
constexpr int BASS_ERROR_UNKNOWN = -1;

BOOL BASS_Init(int device, DWORD frequency, DWORD flags, HWND window, const void* guid);
BOOL BASS_Free();
BOOL BASS_Start();
int BASS_ErrorGetCode();

HSTREAM BASS_StreamCreateFile(BOOL fromMemory, const void* file, QWORD offset, QWORD length,
                              DWORD flags);
BOOL BASS_StreamFree(HSTREAM stream);

BOOL BASS_ChannelPlay(DWORD channel, BOOL restart);
BOOL BASS_ChannelPause(DWORD channel);
DWORD BASS_ChannelIsActive(DWORD channel);
QWORD BASS_ChannelGetPosition(DWORD channel, DWORD mode);
// Length of the whole stream in bytes of output frames; (QWORD)-1 on failure.
QWORD BASS_ChannelGetLength(DWORD channel, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD channel, QWORD position, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD channel, QWORD position);
QWORD BASS_ChannelSeconds2Bytes(DWORD channel, double seconds);
// With BASS_DATA_FFT512 fills kBassFft512Bins floats; returns the bytes written, or (DWORD)-1 on
// failure.
DWORD BASS_ChannelGetData(DWORD channel, void* buffer, DWORD length);
