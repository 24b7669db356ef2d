// The panel's text: a row's cells (keys with their interpolation mark, values between keys),
// and the status line (row, time, bar and beat, transport, loop, unsaved changes).
#include "app/editor/EditorPanel.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the exact strings the panel builds from a model and a play state. rowText is given only
// the model and a row; statusText joins the model's row, loop and unsaved marks with the time and
// playing flag from EditorPanelState. Whole strings are compared, so each space of the column
// layout counts.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

EditorModel model() {
    EditorTrack value;
    value.group = "my";
    value.name = "value";
    value.keys = {{kMin, {kMin, 0, false}},
                  {0, {0, 0, true}},
                  {8, {8, 512, false}},
                  {kMax, {kMax, 0, false}}};
    value.savedKeys = value.keys;
    EditorTrack index = value;
    index.group = "img";
    index.name = "gak";
    index.keys = {
        {kMin, {kMin, 0, false}}, {-3, {-3, -2147483647, false}}, {kMax, {kMax, 0, false}}};
    index.savedKeys = index.keys;
    return EditorModel({value, index});
}

TEST(EditorPanelTextTest, RowsShowKeysTheirSlidesAndTheValuesBetween) {
    const EditorModel m = model();
    EXPECT_EQ(EditorPanel::rowText(m, 0), "           0           0/ -2147483647  ");
    // Row 1 has no key, so it shows the slide's value, 512 * 1 / 8 = 64, without the slash that
    // marks an interpolating key.
    EXPECT_EQ(EditorPanel::rowText(m, 1), "           1          64  -2147483647  ");
    EXPECT_EQ(EditorPanel::rowText(m, 8), "           8         512  -2147483647  ");
    EXPECT_EQ(EditorPanel::rowText(m, -3), "          -3           0  -2147483647  ");
}

TEST(EditorPanelTextTest, FractionsBetweenKeysShowOneDecimal) {
    EditorTrack t;
    t.keys = {{kMin, {kMin, 0, false}}, {0, {0, 0, true}}, {3, {3, 1, false}}};
    EditorModel m({t});
    EXPECT_EQ(EditorPanel::rowText(m, 1), "           1         0.3  ");
}

TEST(EditorPanelTextTest, TheStatusLineTellsWhereAndWhatState) {
    EditorModel m = model();
    EditorPanelState state;
    // The time comes from the state, so it stays at 1.500 s while the row changes.
    state.seconds = 1.5f;
    EXPECT_EQ(EditorPanel::statusText(m, state), "row 0  1.500 s  bar 0:1  PAUSE  saved");
    m.moveRows(-3);
    m.setLoopStart();
    state.playing = true;
    // Bars round down and beats count from 1, so row -3 is beat 4 of bar -1, not part of bar 0;
    // the loop stays off until its end is set.
    EXPECT_EQ(EditorPanel::statusText(m, state),
              "row -3  1.500 s  bar -1:4  PLAY  loop -3-? (off)  saved");
    m.moveRows(43);
    m.setLoopEnd();
    ASSERT_TRUE(m.setKey(1));
    EXPECT_EQ(EditorPanel::statusText(m, state),
              "row 40  1.500 s  bar 1:2  PLAY  loop -3-40  unsaved");
}

} // namespace
