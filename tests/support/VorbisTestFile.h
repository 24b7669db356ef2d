// Ogg Vorbis files made in the tests with libvorbisenc, so that no music file needs to be kept.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_audio {

// Frequency of the centre of spectrum bin k at 44.1 kHz: k × 44100 / 512 Hz.
double binFrequency(int bin);

// `frames` frames of a sine of that frequency and amplitude, the same on every channel,
// interleaved.
std::vector<float> sine(std::uint32_t frames, double frequency, float amplitude, long rate = 44100,
                        int channels = 2);

// The samples (interleaved, `channels` per frame) encoded as an Ogg Vorbis file.
std::vector<unsigned char> encodeVorbis(const std::vector<float>& samples, int channels = 2,
                                        long rate = 44100, float quality = 0.8f);

} // namespace testing_audio
