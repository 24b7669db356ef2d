// Values, slides, triggers and the choice of the key pair of a sync track, driven by a timer of
// the test's own and keys written to the track's data file beforehand.
#include "sync/Sync.h"

#include "SyncTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace synctest;

namespace {

using SyncTrackTest = OneTrackRegistry;

// Each case writes its own file, moves a paused timer to one time and compares floats exactly. In
// a slide the value is a + (b - a) * (time - rowA) / (rowB - rowA), and getInt drops the fraction
// toward zero. The row only chooses the pair, while the live time sets the position: at -0.5 the
// row is 0, so the pair is 0 to 8 and the result 512 * -0.5 / 8 = -32. At -3 the row lies before
// key 0 and the value is 0.
TEST_F(SyncTrackTest, ValuesAtTimes) {
    struct Case {
        const char* what;
        Bytes file;
        float time;
        float expectedFloat;
        std::int32_t expectedInt;
    };
    const Bytes ramp = join({record(0, 0, 1), record(8, 512, 0)});
    // A lone sliding key heads for a bound billions of rows away, so 100 rows later it has lost
    // only about 0.00005. The nearest float is the one just below 1000, which getInt cuts to 999.
    // The slide between the extreme values spans more than 32 signed bits, so its difference must
    // not be formed in int32; halfway it gives -0.5.
    const Bytes lastSlides = join({record(100, 1000, 1)});
    const std::vector<Case> cases = {
        {"start of a slide", ramp, 0.0f, 0.0f, 0},
        {"middle of a slide", ramp, 4.0f, 256.0f, 256},
        {"within a row the live time counts", ramp, 4.5f, 288.0f, 288},
        {"slide reaches the next key", ramp, 8.0f, 512.0f, 512},
        {"held key after the slide", ramp, 1000.0f, 512.0f, 512},
        {"before the first key: lower sentinel", ramp, -3.0f, 0.0f, 0},
        {"negative fraction stays on row 0", ramp, -0.5f, -32.0f, -32},
        {"slide toward the upper sentinel", lastSlides, 200.0f, 999.99994f, 999},
        {"before the last key", lastSlides, 99.0f, 0.0f, 0},
        {"held value", join({record(3, -7, 0), record(9, 5, 0)}), 8.75f, -7.0f, -7},
        {"negative slide truncates toward zero", join({record(0, 0, 1), record(4, -3, 0)}), 1.0f,
         -0.75f, 0},
        {"extreme values slide without overflow",
         join({record(0, std::numeric_limits<std::int32_t>::min(), 1),
               record(2, std::numeric_limits<std::int32_t>::max(), 0)}),
         1.0f, -0.5f, 0},
        {"interpolating upper sentinel holds", join({record(2147483647, 42, 1)}), 3.0e9f, 42.0f,
         42},
        {"no keys at all", Bytes{}, 50.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncTrack& track = trackWith(c.file);
        moveTo(c.time, false);
        EXPECT_EQ(track.getFloat(), c.expectedFloat);
        EXPECT_EQ(track.getInt(), c.expectedInt);
        // Dropping the registry makes the next round start with a new track and its own file. The
        // reference taken above must not be used after this.
        sync.reset();
    }
}

// Times beyond the range of int32 stop at its ends and NaN becomes row 0. A plain cast of such
// floats would be undefined behaviour in C++, so the conversion has to test for them first.
// Truncation makes row 0 cover everything between -1 and 1, both ends left out.
TEST_F(SyncTrackTest, TimeBecomesRowByTruncationTowardZero) {
    struct Case {
        float time;
        std::int32_t row;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {0.0f, 0},
        {2.9f, 2},
        {-0.5f, 0},
        {-2.9f, -2},
        {1076.82f, 1076},
        {3.0e9f, std::numeric_limits<std::int32_t>::max()},
        {-3.0e9f, std::numeric_limits<std::int32_t>::min()},
        {infinity, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    // A local timer and registry are enough here, since only the position is read and no track is
    // opened.
    TestTimer timer;
    Sync registry(kDemoPattern, &timer);
    // Before the first update the position is already defined as time 0, row 0.
    EXPECT_EQ(registry.getPosition().time, 0.0f);
    EXPECT_EQ(registry.getPosition().row, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // The new time reaches getPosition only through the update that follows.
        timer.row = c.time;
        registry.update();
        EXPECT_EQ(registry.getPosition().row, c.row);
    }
}

// All queries between two updates see the same time, so tracks read one after the other in a frame
// agree. The timer moving to 6 leaves 288 in place until update, which then gives 512 * 6 / 8 =
// 384.
TEST_F(SyncTrackTest, OnlyUpdateChangesTheTime) {
    SyncTrack& track = trackWith(join({record(0, 0, 1), record(8, 512, 0)}));
    moveTo(4.5f, true);
    const float first = track.getFloat();
    timer.row = 6.0f;
    EXPECT_EQ(track.getFloat(), first);
    EXPECT_EQ(track.getInt(), 288);
    sync->update();
    EXPECT_EQ(track.getFloat(), 384.0f);
}

// A key fires when the current row equals its row, and the track remembers the row that fired
// last. With one key at 16, the times 16, 17, 16 fire once, because row 17 has no key and leaves
// the memory at 16. With a second key at 17, that key fires in between and row 16 may fire again.
TEST_F(SyncTrackTest, TriggersFireOnceOnTheRowOfAKey) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<float> times;
        std::vector<bool> expected;
    };
    const Bytes keyAt16 = record(16, 1, 0);
    const std::vector<Case> cases = {
        {"fires on the first query in the key's row",
         keyAt16,
         {15, 16, 16, 17},
         {false, true, false, false}},
        {"a skipped key never fires", keyAt16, {15, 17}, {false, false}},
        {"anywhere within the row", keyAt16, {15.5f, 16.99f, 17}, {false, true, false}},
        {"a row fires again only after another row fired",
         keyAt16,
         {16, 17, 16},
         {true, false, false}},
        {"neighbouring keys each fire",
         join({keyAt16, record(17, 2, 0)}),
         {16, 17, 16},
         {true, true, true}},
        {"no keys never fire", Bytes{}, {-1, 0, 1, 2}, {false, false, false, false}},
    };
    // The expected triggers are the same in both modes, so firing must not depend on how the pair
    // was found, by walking or by searching.
    for (const bool playing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (playing ? " (playing)" : " (paused)"));
            SyncTrack& track = trackWith(c.file);
            std::vector<bool> got;
            for (const float time : c.times) {
                // A jump back is followed only while paused.
                moveTo(time, playing && time >= timer.row);
                got.push_back(track.isTriggered());
            }
            EXPECT_EQ(got, c.expected);
            sync.reset();
        }
    }
}

// The keys hold 10 from row 0, 20 from row 8 and 30 from row 16, so the value read tells which
// pair is in use. While playing, the pair only moves forward: after time 10 a jump to 2 still
// reads 20, and this changes first at 17, past the key at 16. While paused the pair is searched
// for the row, and later playing steps walk on from the pair found.
TEST_F(SyncTrackTest, PairWalksForwardWhilePlayingAndIsSearchedOtherwise) {
    struct Step {
        float time;
        bool playing;
        std::int32_t expected;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a jump back while playing is not followed",
         {{0, true, 10},
          {10, true, 20},
          {2, true, 20},
          {7, true, 20},
          {9, true, 20},
          {17, true, 30}}},
        {"a jump back while paused is followed at once",
         {{0, true, 10}, {10, true, 20}, {2, false, 10}, {3, true, 10}, {9, true, 20}}},
        {"a jump forward while paused is followed", {{2, false, 10}, {17, false, 30}}},
        {"a jump forward while playing walks over several keys",
         {{0, true, 10}, {17, true, 30}, {100, true, 30}}},
        {"while stopped every row is searched",
         {{17, false, 30}, {9, false, 20}, {-5, false, 0}, {0, false, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncTrack& track = trackWith(join({record(0, 10, 0), record(8, 20, 0), record(16, 30, 0)}));
        for (const Step& step : c.steps) {
            // The time is added to the trace because one case repeats the same expected value over
            // several steps.
            SCOPED_TRACE(step.time);
            moveTo(step.time, step.playing);
            EXPECT_EQ(track.getInt(), step.expected);
        }
        sync.reset();
    }
}

// The track asks the timer whether it plays when it chooses a pair, so the number of those calls
// counts the choices. Three queries in row 3 make one choice. Moving to 3.75 stays in row 3 and
// adds none, though the value follows the time: 512 * 3.75 / 8 = 240. Row 4 brings the second.
TEST_F(SyncTrackTest, PairIsChosenOncePerRow) {
    SyncTrack& track = trackWith(join({record(0, 0, 1), record(8, 512, 0)}));
    moveTo(3.25f, true);
    // The count starts after the move, so that only what the queries ask is counted.
    timer.isPlayingCalls = 0;
    track.getFloat();
    track.getInt();
    track.isTriggered();
    EXPECT_EQ(timer.isPlayingCalls, 1);
    moveTo(3.75f, true);
    EXPECT_EQ(track.getFloat(), 240.0f);
    EXPECT_EQ(timer.isPlayingCalls, 1);
    moveTo(4.0f, true);
    track.getFloat();
    EXPECT_EQ(timer.isPlayingCalls, 2);
}

} // namespace
