// The FFT512 spectrum of the sound being heard, on the driven output.
#include "tests/platform/bass/DrivenOutputFixture.h"
#include "tests/support/VorbisTestFile.h"

#include <gtest/gtest.h>

namespace testing_audio {
namespace {

using platform::bass::advanceDrivenOutput;

// One second of a full-scale sine on the centre of bin 12 (1033.6 Hz).
const std::vector<unsigned char>& bin12Sine() {
    static const std::vector<unsigned char> bytes =
        encodeVorbis(sine(44100, binFrequency(12), 32767.0f / 32768.0f));
    return bytes;
}

TEST_F(DrivenOutput, FullScaleSineOnABinCentre) {
    const HSTREAM stream = open(bin12Sine());
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    for (const std::uint32_t step : {10000u, 1u, 255u, 7777u}) {
        advanceDrivenOutput(step);
        const std::vector<float> bins = spectrumOf(stream);
        EXPECT_NEAR(bins[12], 0.25f, 0.004f) << "bin 12";
        EXPECT_NEAR(bins[11], 0.125f, 0.004f) << "bin 11";
        EXPECT_NEAR(bins[13], 0.125f, 0.004f) << "bin 13";
        for (int k = 0; k < 256; ++k) {
            if (k < 9 || k > 15) {
                EXPECT_LT(bins[k], 0.002f) << "bin " << k;
            }
        }
    }
}

TEST_F(DrivenOutput, SilenceGivesZeros) {
    const HSTREAM stream = open(encodeVorbis(std::vector<float>(2 * 22050, 0.0f)));
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    advanceDrivenOutput(5000);
    for (const float value : spectrumOf(stream)) {
        EXPECT_EQ(value, 0.0f);
    }
}

TEST_F(DrivenOutput, SoundNotYetPlayedCountsAsSilence) {
    const HSTREAM stream = open(bin12Sine());
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    for (const float value : spectrumOf(stream)) {
        EXPECT_EQ(value, 0.0f) << "nothing heard yet";
    }
    // Half the window heard: the later half of the Hann window carries half its weight.
    advanceDrivenOutput(256);
    EXPECT_NEAR(spectrumOf(stream)[12], 0.125f, 0.01f) << "half the window";
    // After a seek, what lies before the new position has not been heard either.
    advanceDrivenOutput(10000);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, framesToBytes(30000), BASS_POS_BYTE));
    EXPECT_EQ(spectrumOf(stream)[12], 0.0f);
    advanceDrivenOutput(256);
    EXPECT_NEAR(spectrumOf(stream)[12], 0.125f, 0.01f) << "half the window";
}

TEST_F(DrivenOutput, APausedStreamShowsTheSoundWhereItRestsAndAnEndedOneNothing) {
    const HSTREAM stream = open(bin12Sine());
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    advanceDrivenOutput(2000);
    const float playing = spectrumOf(stream)[12];
    ASSERT_GT(playing, 0.2f);
    ASSERT_TRUE(BASS_ChannelPause(stream));
    EXPECT_FLOAT_EQ(spectrumOf(stream)[12], playing) << "paused: the 512 frames before it";
    // Moved while paused (as the edit mode's cursor moves it): the sound at the new position,
    // with silence for what lies before the start.
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, framesToBytes(256), BASS_POS_BYTE));
    EXPECT_NEAR(spectrumOf(stream)[12], 0.125f, 0.01f) << "half the window";
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, framesToBytes(2000), BASS_POS_BYTE));
    EXPECT_FLOAT_EQ(spectrumOf(stream)[12], playing);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    advanceDrivenOutput(600);
    EXPECT_GT(spectrumOf(stream)[12], 0.2f) << "resumed where it was";
    advance(44100);
    ASSERT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(spectrumOf(stream)[12], 0.0f) << "ended";
}

TEST_F(DrivenOutput, SpectrumRequestErrors) {
    const HSTREAM stream = open(bin12Sine());
    ASSERT_NE(stream, 0u);
    float bins[256];
    EXPECT_EQ(BASS_ChannelGetData(stream, bins, 256), static_cast<DWORD>(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_ChannelGetData(stream, nullptr, BASS_DATA_FFT512), static_cast<DWORD>(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_ChannelGetData(stream + 1, bins, BASS_DATA_FFT512), static_cast<DWORD>(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

} // namespace
} // namespace testing_audio
