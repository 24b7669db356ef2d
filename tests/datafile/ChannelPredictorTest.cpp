// The audio predictor: the first steps worked out by hand, and the weight adjustment every
// 32 bytes with its bounds and its tie rule.
#include "datafile/ChannelPredictor.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelPredictor, FirstStepsByHand) {
    ChannelPredictor v;
    std::int32_t channelDelta = 0;
    // Prediction 0, error 10: value -10.
    EXPECT_EQ(predictAudio(v, channelDelta, 10), 0xF6);
    EXPECT_EQ(v.lastValue, -10);
    EXPECT_EQ(v.lastDelta, -10);
    EXPECT_EQ(channelDelta, -10);
    EXPECT_EQ(v.errors[0], 80u);
    // Prediction (8 * -10) >> 3 = -10, as a byte 246; error 5: value 241.
    EXPECT_EQ(predictAudio(v, channelDelta, 5), 241);
    EXPECT_EQ(v.D1, -10);
    EXPECT_EQ(v.D2, -10);
    EXPECT_EQ(v.lastValue, 241);
    EXPECT_EQ(v.lastDelta, -5); // (241 - -10) as a signed byte
    // The last value is the value produced (241), not the prediction (246).
    EXPECT_EQ(predictAudio(v, channelDelta, 0), 241);
    EXPECT_EQ(v.D1, -5);
    EXPECT_EQ(v.D2, 5);
    EXPECT_EQ(v.D3, -10);
    EXPECT_EQ(v.byteCount, 3u);
}

TEST(ChannelPredictor, WeightsMoveTowardTheSmallestErrorEvery32Bytes) {
    struct Case {
        int smallest; // index of the smallest error sum, -1 for all equal
        std::int32_t before;
        std::int32_t after;
        int weight; // 0..4 for K1..K5
        const char* what;
    };
    const Case cases[] = {
        {1, 0, -1, 0, "index 1 lowers K1"},
        {2, 0, 1, 0, "index 2 raises K1"},
        {3, 5, 4, 1, "index 3 lowers K2"},
        {6, 5, 6, 2, "index 6 raises K3"},
        {8, -3, -2, 3, "index 8 raises K4"},
        {9, 2, 1, 4, "index 9 lowers K5"},
        {1, -16, -17, 0, "-16 is still lowered"},
        {1, -17, -17, 0, "below -16 is not lowered"},
        {2, 15, 16, 0, "15 is still raised"},
        {2, 16, 16, 0, "16 is not raised"},
        {0, 3, 3, 0, "index 0 changes nothing"},
        {-1, 3, 3, 0, "a tie goes to the lowest index, 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelPredictor v;
        std::int32_t* weights[5] = {&v.K1, &v.K2, &v.K3, &v.K4, &v.K5};
        *weights[c.weight] = c.before;
        v.byteCount = 31; // the next byte is the 32nd
        for (int i = 0; i < 11; ++i) {
            v.errors[i] = (c.smallest < 0 || i == c.smallest) ? 0 : 100;
        }
        std::int32_t channelDelta = 0;
        // Error 0 with all differences 0 adds nothing to the sums.
        predictAudio(v, channelDelta, 0);
        EXPECT_EQ(*weights[c.weight], c.after);
        for (std::uint32_t e : v.errors) {
            EXPECT_EQ(e, 0u);
        }
    }
}

TEST(ChannelPredictor, NoAdjustmentBetweenPeriods) {
    ChannelPredictor v;
    v.byteCount = 5;
    v.errors[1] = 0;
    for (int i = 0; i < 11; ++i) {
        v.errors[i] = i == 1 ? 0 : 100;
    }
    std::int32_t channelDelta = 0;
    predictAudio(v, channelDelta, 0);
    EXPECT_EQ(v.K1, 0);
    EXPECT_EQ(v.errors[2], 100u);
}

} // namespace
