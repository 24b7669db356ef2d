// The song's sync timer on the driven output: rows from positions through the tempo map, seeks
// through its inverse, and the stream operations.
#include "audio/SyncTimerBASS_Stream.h"
#include "platform/bass/BassDriven.h"
#include "tests/support/VorbisTestFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testing_audio {
namespace {

using platform::bass::advanceDrivenOutput;

// Conversion between stream position and song row is checked in both directions on a stream whose
// output moves only when told to. SetUp switches to the driven output before BASS_Init and creates
// the stream from the song. A timer is then built on that handle and shares its position with the
// test, which can seek or advance without going through the timer. TearDown frees the library
// before it switches the output back.
class SyncTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::bass::useDrivenOutput(true);
        ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
        // The stream reads from the song's memory, which outlasts it because the encoded bytes are
        // static.
        stream = BASS_StreamCreateFile(TRUE, song().data(), 0, song().size(), BASS_STREAM_PRESCAN);
        ASSERT_NE(stream, 0u);
    }
    void TearDown() override {
        BASS_Free();
        platform::bass::useDrivenOutput(false);
    }

    // 70 s of quiet sound, long enough for every row of the table; a low rate keeps it quick.
    static const std::vector<unsigned char>& song() {
        static const std::vector<unsigned char> bytes =
            encodeVorbis(sine(70 * 11025, 200.0, 0.1f, 11025, 1), 1, 11025, 0.0f);
        return bytes;
    }

    void seekFrames(std::uint64_t frame) {
        // Positions count 4 bytes per frame of the 44100 Hz output, although the song itself is
        // encoded at 11025 Hz.
        ASSERT_TRUE(BASS_ChannelSetPosition(stream, frame * 4, BASS_POS_BYTE));
    }

    HSTREAM stream = 0;
};

// Expected rows and positions: the tempo map worked out independently in single precision for
// the exact frame positions of the driven output.
TEST_F(SyncTimerTest, GetRowFollowsTheTempoMap) {
    struct Case {
        std::uint64_t frame;
        float row;
        const char* what;
    };
    // Segment 1 runs 128 rows in 20.625 s, so 10 s gives 10 * 128 / 20.625 = 62.06. Segment 2 runs
    // 384 rows in about 16.842 s, or 22.8 a second, so 30 s gives 128 + 9.375 * 22.8 = 341.75. The
    // boundary at 20.625 s falls on frame 909562.5, between the two frames tested.
    const Case cases[] = {
        {0, 0.0f, "0 s"},
        {441000, 62.06060791015625f, "10 s: about 62.0606"},
        {909562, 127.99993133544922f, "just before 20.625 s: segment 1"},
        {909563, 128.00025939941406f, "just after 20.625 s: segment 2"},
        {1323000, 341.75f, "30 s"},
        {1652299, 511.9998474121094f, "just before 37.467106 s: segment 2"},
        {1652300, 512.0003662109375f, "just after 37.467106 s: segment 3"},
        {2646000, 1076.824462890625f, "60 s: about 1076.82"},
    };
    SyncTimerBASS_Stream_VORN timer(stream);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seekFrames(c.frame);
        EXPECT_EQ(timer.getRow(), c.row);
    }
}

TEST_F(SyncTimerTest, GetRowReadsTheHeardPosition) {
    SyncTimerBASS_Stream_VORN timer(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    advanceDrivenOutput(441000);
    EXPECT_EQ(timer.getRow(), 62.06060791015625f);
}

TEST_F(SyncTimerTest, SetRowSeeksThroughTheInverseWithTheNudge) {
    struct Case {
        int row;
        QWORD bytes; // after the 10-byte nudge, in whole frames
        double seconds;
        const char* what;
    };
    // Row 100 is at 16.1133 s, in frame 710595, or 2842380 bytes; the nudge makes it 2842390, cut
    // to a whole frame 2842388. Row -8 is held to the start and gets the nudge alone: 10, cut to
    // 8.
    const Case cases[] = {
        {0, 8, 0.0, "0 s"},
        {100, 2842388, 16.1133, "segment 1"},
        {127, 3609832, 20.4639, "last row of segment 1"},
        {128, 3638256, 20.625, "the boundary belongs to segment 2"},
        {300, 4968992, 28.1689, "segment 2"},
        {511, 6601468, 37.4232, "last row of segment 2"},
        {512, 6609204, 37.467106, "the boundary belongs to segment 3"},
        {1000, 10043372, 56.9352, "segment 3"},
        {-8, 8, 0.0, "before the start"},
    };
    SyncTimerBASS_Stream_VORN timer(stream);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        timer.setRow(c.row);
        const QWORD position = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
        EXPECT_EQ(position, c.bytes);
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(stream, position), c.seconds, 0.0001);
    }
}

TEST_F(SyncTimerTest, EverySeekLandsInsideItsRow) {
    SyncTimerBASS_Stream_VORN timer(stream);
    for (int row = 0; row < 1300; ++row) {
        timer.setRow(row);
        const float found = timer.getRow();
        // The position is cut to a whole frame, which alone could fall just before the row and
        // give row - 1; the nudge carries it past. Two frames at about 25 rows a second are some
        // 0.001 rows, well under the limit below.
        ASSERT_EQ(std::floor(found), static_cast<float>(row)) << "found " << found;
        ASSERT_LT(found - static_cast<float>(row), 0.01f);
    }
}

TEST_F(SyncTimerTest, IsPlayingOnlyWhilePlaying) {
    SyncTimerBASS_Stream_VORN timer(stream);
    EXPECT_FALSE(timer.isPlaying()) << "stopped before it starts";
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    EXPECT_TRUE(timer.isPlaying());
    platform::bass::starveDrivenOutput(true);
    EXPECT_FALSE(timer.isPlaying()) << "stalled";
    platform::bass::starveDrivenOutput(false);
    EXPECT_TRUE(timer.isPlaying());
    timer.pause();
    EXPECT_FALSE(timer.isPlaying()) << "paused";
    timer.play();
    EXPECT_TRUE(timer.isPlaying());
    // Frame 70 * 44100 is the end of the song, so the seek itself stops the playing stream.
    seekFrames(70 * 44100);
    EXPECT_FALSE(timer.isPlaying()) << "stopped at the end";
}

TEST_F(SyncTimerTest, PauseHoldsTheRowAndPlayResumesFromIt) {
    SyncTimerBASS_Stream_VORN timer(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    advanceDrivenOutput(441000);
    timer.pause();
    advanceDrivenOutput(44100);
    EXPECT_EQ(timer.getRow(), 62.06060791015625f);
    timer.play();
    EXPECT_EQ(timer.getRow(), 62.06060791015625f) << "resumed, not restarted";
    // 441000 + 882000 frames are 30 s, with the paused 44100 not counted, hence row 341.75.
    advanceDrivenOutput(882000);
    EXPECT_EQ(timer.getRow(), 341.75f);
}

} // namespace
} // namespace testing_audio
