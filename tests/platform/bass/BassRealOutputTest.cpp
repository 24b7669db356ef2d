// The real output on SDL's audio: the dummy driver plays in real time without a sound card, and
// no usable driver means BASS_Init fails.
#include "platform/bass/Bass.h"
#include "tests/support/VorbisTestFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace testing_audio {
namespace {

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    // Copies the old value into a string of its own before setenv, because the pointer from getenv
    // need not survive the change. hadPrevious tells a variable that was unset from one set to an
    // empty text, so the destructor can restore either state.
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            previous = old;
            hadPrevious = true;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (hadPrevious) {
            setenv(name, previous.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name;
    std::string previous;
    bool hadPrevious = false;
};

TEST(RealOutput, DummyDriverPlaysInRealTimeAndNeverBackwards) {
    // Has to stand before BASS_Init, since SDL picks its driver from this variable when its audio
    // starts.
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
    // Three seconds, so the sound outlasts the 400 ms of polling and the later seek to second 2.
    const std::vector<unsigned char> bytes = encodeVorbis(sine(44100 * 3, 440.0, 0.5f));
    const HSTREAM stream =
        BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_PRESCAN);
    ASSERT_NE(stream, 0u);
    EXPECT_TRUE(BASS_Start());
    // Taken before the play call, so the elapsed time is an upper bound for what can have been
    // heard.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    QWORD last = 0;
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(400)) {
        const QWORD position = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
        // Equal positions are fine: two polls 2 ms apart may see the same one.
        ASSERT_GE(position, last);
        last = position;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The position is read just after the clock, hence the millisecond (about 44 frames) of
    // tolerance below.
    const double heard =
        BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
    EXPECT_GT(heard, 0.0) << "the music moves on its own";
    EXPECT_LE(heard, elapsed + 0.001) << "nothing is heard before it is played";
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);

    // Pause, resume and seek while the output's thread keeps calling for sound.
    ASSERT_TRUE(BASS_ChannelPause(stream));
    const QWORD paused = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), paused);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PAUSED);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    const auto resumed = std::chrono::steady_clock::now();
    // The output's thread resumes in its own time, so wait for the first movement, but for two
    // seconds at most; a stream that stays put then fails the check below.
    while (BASS_ChannelGetPosition(stream, BASS_POS_BYTE) == paused &&
           std::chrono::steady_clock::now() - resumed < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), paused) << "resumed from there";
    // 176400 bytes are one second: 44100 frames of 4 bytes. The stream keeps playing, so the
    // position may already be past the target.
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 2 * 176400, BASS_POS_BYTE));
    EXPECT_GE(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 2u * 176400);
    float bins[256];
    EXPECT_EQ(BASS_ChannelGetData(stream, bins, BASS_DATA_FFT512), 256 * sizeof(float));
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_TRUE(BASS_Free());
}

TEST(RealOutput, InitFailsWithoutAnOutput) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_FALSE(BASS_Init(1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // The failed init left nothing to free.
    EXPECT_FALSE(BASS_Free());
}

} // namespace
} // namespace testing_audio
