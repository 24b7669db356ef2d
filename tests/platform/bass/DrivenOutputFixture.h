// A driven audio output opened for one test, with the test's music files kept alive for it.
#pragma once

#include "platform/bass/Bass.h"
#include "platform/bass/BassDriven.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <vector>

namespace testing_audio {

class DrivenOutput : public ::testing::Test {
protected:
    void SetUp() override {
        platform::bass::useDrivenOutput(true);
        ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
    }
    void TearDown() override {
        BASS_Free();
        platform::bass::useDrivenOutput(false);
    }

    // A stream playing from a copy of `bytes` that lives as long as the test.
    HSTREAM open(std::vector<unsigned char> bytes) {
        const std::vector<unsigned char>& kept = files.emplace_back(std::move(bytes));
        return BASS_StreamCreateFile(TRUE, kept.data(), 0, kept.size(), BASS_STREAM_PRESCAN);
    }

    static void advance(std::uint64_t frames) {
        while (frames > 0) {
            const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 1u << 20));
            platform::bass::advanceDrivenOutput(step);
            frames -= step;
        }
    }

    static std::vector<std::int16_t> capture(std::uint32_t frames) {
        std::vector<std::int16_t> mixed(2 * static_cast<std::size_t>(frames));
        platform::bass::advanceDrivenOutput(frames, mixed.data());
        return mixed;
    }

    static std::vector<float> spectrumOf(HSTREAM stream) {
        std::vector<float> bins(256, -1.0f);
        EXPECT_EQ(BASS_ChannelGetData(stream, bins.data(), BASS_DATA_FFT512), 256 * sizeof(float));
        return bins;
    }

    static QWORD framesToBytes(std::uint64_t frames) { return frames * 4; }

    std::list<std::vector<unsigned char>> files;
};

} // namespace testing_audio
