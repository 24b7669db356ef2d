// The editor's model without a window: typing and refusing values, keys on any row, the bounds,
// interpolation, inserting and deleting rows, blocks and the clipboard, undo and redo, the loop
// range and the unsaved marks.
#include "app/editor/EditorModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Builds small EditorModel objects in memory, changes them through their public calls, then checks
// keys, cursor, entry text, status line and return values. The helpers give tracks a key on both
// bound rows and print a whole track as text, so that one string comparison covers all its keys.
// Each test starts from its own model, so nothing passes between tests. Inside a test the order
// matters, because cursor, selection, clipboard and undo history carry over from step to step.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Tracks made here have keys on the lowest and the highest 32-bit row, both at value 0 without
// interpolation, so each row lies on a key or between two. Assigning by row means a listed key on
// a bound row would replace that bound.
SyncKeyMap bounded(std::initializer_list<SyncKey> keys) {
    SyncKeyMap map{{kMin, SyncKey{kMin, 0, false}}, {kMax, SyncKey{kMax, 0, false}}};
    for (const SyncKey& key : keys) {
        map[key.row] = key;
    }
    return map;
}

// The same keys go in as current and as saved, so a new track counts as saved until a test changes
// it.
EditorTrack track(std::string group, std::string name, SyncKeyMap keys) {
    EditorTrack t;
    t.group = std::move(group);
    t.name = std::move(name);
    t.keys = keys;
    t.savedKeys = keys;
    return t;
}

// The demo's three tracks: value keys at rows 0 and 8, an index key at 16, no flash.
EditorModel demoModel() {
    // Track 0 slides from 512 at row 0 to 1024 at row 8 and then holds, because only the key on
    // row 0 interpolates. The tests rely on these numbers and on the track order.
    return EditorModel({track("my", "value", bounded({{0, 512, true}, {8, 1024, false}})),
                        track("img", "gak", bounded({{16, 3, false}})),
                        track("b", "FLASH", bounded({}))});
}

void type(EditorModel& model, const std::string& text) {
    for (const char c : text) {
        model.typeCharacter(c);
    }
}

// "row value flag" per key, in row order, for readable failures.
std::string describe(const SyncKeyMap& keys) {
    std::string text;
    for (const auto& [row, key] : keys) {
        text += std::to_string(row) + " " + std::to_string(key.value) + " " +
                (key.interpolate ? "1" : "0") + "\n";
    }
    return text;
}

std::string describeTrack(const EditorModel& model, int t) {
    return describe(model.tracks()[static_cast<std::size_t>(t)].keys);
}

TEST(EditorModelTest, TypedValuesBecomeKeysOrAreRefusedLeavingEverythingAsItWas) {
    struct Case {
        std::string typed;
        bool accepted;
        std::int32_t value;
        std::string status; // the start of the status line after a refusal
    };
    const std::vector<Case> cases = {
        {"42", true, 42, ""},
        {"-17", true, -17, ""},
        {"2147483647", true, kMax, ""},
        {"-2147483648", true, kMin, ""},
        {"007", true, 7, ""},
        {"2147483648", false, 0, "Out of range: 2147483648"},
        {"-2147483649", false, 0, "Out of range: -2147483649"},
        {"99999999999999", false, 0, "Out of range"},
        {"-", false, 0, "Not a number: -"},
        {"--5", false, 0, "Not a number: --5"},
        {"5-3", false, 0, "Not a number: 5-3"},
        {"1a", false, 0, "Not a number: 1a"},
        {"+4", false, 0, "Not a number: +4"},
        {"", false, 0, "Type a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("typed '" + c.typed + "'");
        EditorModel model = demoModel();
        // Row 4 has no key but lies between the keys on rows 0 and 8, so a key found there
        // afterwards can only come from the entry, and a refusal must leave keyAt at null.
        model.moveRows(4);
        type(model, c.typed);
        EXPECT_EQ(model.commitEntry(), c.accepted);
        EXPECT_EQ(model.entry(), "");
        const SyncKey* key = model.keyAt(0, 4);
        if (c.accepted) {
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->value, c.value);
            EXPECT_FALSE(key->interpolate);
            EXPECT_TRUE(model.isUnsaved(0));
        } else {
            EXPECT_EQ(key, nullptr);
            EXPECT_EQ(model.status().rfind(c.status, 0), 0u) << model.status();
            EXPECT_FALSE(model.hasUnsavedChanges());
            EXPECT_FALSE(model.undo()) << "a refusal leaves nothing to undo";
        }
    }
}

TEST(EditorModelTest, AnEntryLongerThanAnyNumberIsCutOffWithAMessage) {
    EditorModel model = demoModel();
    type(model, std::string(EditorModel::kMaxEntryLength + 3, '9'));
    EXPECT_EQ(model.entry().size(), EditorModel::kMaxEntryLength);
    EXPECT_NE(model.status().find("too long"), std::string::npos);
    model.eraseCharacter();
    EXPECT_EQ(model.entry().size(), EditorModel::kMaxEntryLength - 1);
}

TEST(EditorModelTest, ChangingAKeyKeepsItsInterpolationAndToggleFlipsIt) {
    EditorModel model = demoModel();
    type(model, "300");
    ASSERT_TRUE(model.commitEntry());
    EXPECT_EQ(model.keyAt(0, 0)->value, 300);
    EXPECT_TRUE(model.keyAt(0, 0)->interpolate);
    EXPECT_FLOAT_EQ(model.valueAt(0, 4), 662.0f); // halfway from 300 to 1024

    ASSERT_TRUE(model.toggleInterpolation());
    EXPECT_FALSE(model.keyAt(0, 0)->interpolate);
    // Without interpolation the key's value holds until the next key, so row 4 reads 300 instead
    // of 300 + 724 * 4 / 8 = 662.
    EXPECT_FLOAT_EQ(model.valueAt(0, 4), 300.0f);

    model.moveRows(1);
    EXPECT_FALSE(model.toggleInterpolation());
    EXPECT_EQ(model.status(), "No key on this row");
    EXPECT_FALSE(model.deleteKey());
}

TEST(EditorModelTest, RowsBelowZeroAndTheBoundRowsCanBeReachedAndEdited) {
    EditorModel model = demoModel();
    model.moveRows(-5);
    EXPECT_EQ(model.row(), -5);
    type(model, "77");
    ASSERT_TRUE(model.commitEntry());
    EXPECT_EQ(model.keyAt(0, -5)->value, 77);
    // The new key on row -5 does not interpolate, so 77 holds up to row -1, the last row before
    // the key on row 0.
    EXPECT_FLOAT_EQ(model.valueAt(0, -1), 77.0f);

    // Half the 64-bit range is far past any 32-bit row, yet leaves room to add the current row
    // without overflowing 64 bits. The move must be clamped before it is narrowed to a row.
    model.moveRows(std::numeric_limits<std::int64_t>::min() / 2);
    EXPECT_EQ(model.row(), kMin) << "moving saturates at the lowest row";
    ASSERT_TRUE(model.setKey(9));
    EXPECT_EQ(model.keyAt(0, kMin)->value, 9);
    // Deleting a bound puts it back to rest instead of removing it.
    ASSERT_TRUE(model.deleteKey());
    ASSERT_NE(model.keyAt(0, kMin), nullptr);
    EXPECT_EQ(model.keyAt(0, kMin)->value, 0);

    model.moveRows(std::numeric_limits<std::int64_t>::max() / 2);
    EXPECT_EQ(model.row(), kMax);
    ASSERT_TRUE(model.setKey(-3));
    EXPECT_EQ(model.keyAt(0, kMax)->value, -3);
}

TEST(EditorModelTest, InsertAndDeleteRowShiftTheKeysBelowInTheCursorsTrackOnly) {
    EditorModel model = demoModel();
    model.moveRows(4);
    ASSERT_TRUE(model.insertRow());
    EXPECT_EQ(describeTrack(model, 0), "-2147483648 0 0\n0 512 1\n9 1024 0\n2147483647 0 0\n");
    EXPECT_EQ(describeTrack(model, 1), "-2147483648 0 0\n16 3 0\n2147483647 0 0\n");

    model.moveRows(-4);
    ASSERT_TRUE(model.deleteRow()); // the key on row 0 goes, the one on 9 moves to 8
    EXPECT_EQ(describeTrack(model, 0), "-2147483648 0 0\n8 1024 0\n2147483647 0 0\n");

    model.setRow(kMax - 1);
    ASSERT_TRUE(model.setKey(1));
    // A shift by one would put this key on the last row, which belongs to the bound, so the insert
    // is refused as a whole.
    EXPECT_FALSE(model.insertRow()) << "nowhere to push the next-to-last row's key";
    EXPECT_EQ(model.keyAt(0, kMax - 1)->value, 1);
    model.setRow(kMax);
    EXPECT_FALSE(model.deleteRow());
    model.setRow(kMin);
    EXPECT_FALSE(model.insertRow());
    // Deleting row kMax - 2 pulls the key on kMax - 1 up by one, but not the bound on kMax; moving
    // that too would leave the track without its last key.
    model.setRow(kMax - 2);
    ASSERT_TRUE(model.deleteRow());
    EXPECT_EQ(model.keyAt(0, kMax - 2)->value, 1);
    EXPECT_EQ(model.keyAt(0, kMax)->value, 0) << "the upper bound stays where it is";
}

TEST(EditorModelTest, CopyCutAndPasteMoveBlocksAcrossTracks) {
    EditorModel model = demoModel();
    // Select rows 0..16 of the first two tracks.
    model.moveRows(16, true);
    model.moveTracks(1, true);
    const EditorBlock selected = model.block();
    EXPECT_EQ(selected.firstRow, 0);
    EXPECT_EQ(selected.lastRow, 16);
    EXPECT_EQ(selected.firstTrack, 0);
    EXPECT_EQ(selected.lastTrack, 1);
    ASSERT_TRUE(model.copy());
    EXPECT_EQ(model.status(), "Copied 3 keys");

    model.moveRows(84); // row 100, track 1: the two copied tracks would need tracks 1 and 2
    model.moveTracks(0);
    ASSERT_TRUE(model.paste());
    // Keys keep their offsets from the block's top left corner: rows 0, 8 and 16 land on 100, 108
    // and 116, the last one track further right.
    EXPECT_EQ(model.keyAt(1, 100)->value, 512);
    EXPECT_TRUE(model.keyAt(1, 100)->interpolate);
    EXPECT_EQ(model.keyAt(1, 108)->value, 1024);
    EXPECT_EQ(model.keyAt(2, 116)->value, 3);

    // Pasting replaces what lay in the target block.
    model.setRow(96);
    // The copied block is 17 rows high, so pasting at row 90 covers rows 90 to 106. The key set on
    // 96 has no counterpart in the block and must go, not survive between the pasted keys.
    ASSERT_TRUE(model.setKey(5));
    model.setRow(90);
    ASSERT_TRUE(model.paste());
    EXPECT_EQ(model.keyAt(1, 96), nullptr);
    EXPECT_EQ(model.keyAt(1, 90)->value, 512);

    // Cut empties the block and keeps the keys for pasting.
    model.setRow(90);
    // Rows 90 to 98 of track 1 hold the pasted 512 and 1024, so the cut block is 9 rows of one
    // track. Pasted at row -40, its second key lands on -40 + 8 = -32.
    model.moveRows(8, true);
    ASSERT_TRUE(model.cut());
    EXPECT_EQ(model.keyAt(1, 90), nullptr);
    EXPECT_EQ(model.keyAt(1, 98), nullptr);
    model.setRow(-40);
    model.moveTracks(-1);
    ASSERT_TRUE(model.paste());
    EXPECT_EQ(model.keyAt(0, -40)->value, 512);
    EXPECT_EQ(model.keyAt(0, -32)->value, 1024);
}

TEST(EditorModelTest, APasteThatWouldOverflowIsRefusedAndChangesNothing) {
    EditorModel model = demoModel();
    EXPECT_FALSE(model.paste());
    EXPECT_EQ(model.status().rfind("Nothing to paste", 0), 0u);

    model.moveRows(16, true);
    model.moveTracks(2, true);
    ASSERT_TRUE(model.copy());
    struct Case {
        std::int32_t row;
        int track;
        std::string status;
    };
    const std::vector<Case> cases = {
        {0, 1, "Paste refused: 3 tracks do not fit right of the cursor"},
        {kMax - 16, 0, "Paste refused: 17 rows would run onto the last row"},
        {kMax, 0, "Paste refused: 17 rows would run onto the last row"},
        {kMin, 0, "Paste refused: the first row holds the track's bound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        model.setRow(c.row);
        // Moving left by the track count stops at track 0 wherever the cursor was, so the next
        // move sets the track absolutely.
        model.moveTracks(-model.trackCount());
        model.moveTracks(c.track);
        const std::string before = describeTrack(model, 0) + describeTrack(model, 1);
        EXPECT_FALSE(model.paste());
        EXPECT_EQ(model.status(), c.status);
        EXPECT_EQ(describeTrack(model, 0) + describeTrack(model, 1), before);
    }
    model.moveTracks(-model.trackCount());
    // From kMax - 17 the 17 rows end on kMax - 1, one short of the bound; starting at kMax - 16
    // they would end on kMax.
    model.setRow(kMax - 17);
    EXPECT_TRUE(model.paste()) << "the block's last row may be the next-to-last row";
}

TEST(EditorModelTest, UndoAndRedoWalkEveryChangeBothWaysAndANewChangeDropsTheRedos) {
    EditorModel model = demoModel();
    const std::string original = describeTrack(model, 0);
    ASSERT_TRUE(model.setKey(5));
    const std::string afterSet = describeTrack(model, 0);
    ASSERT_TRUE(model.toggleInterpolation());
    const std::string afterToggle = describeTrack(model, 0);
    // Cursor moves are not steps in the history: the three undos below take back the delete, the
    // toggle and the set, and a fourth finds nothing.
    model.moveRows(8);
    ASSERT_TRUE(model.deleteKey());

    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.row(), 8) << "undo returns the cursor to where the change was made";
    EXPECT_EQ(describeTrack(model, 0), afterToggle);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(describeTrack(model, 0), afterSet);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(describeTrack(model, 0), original);
    EXPECT_FALSE(model.hasUnsavedChanges()) << "undone back to the file's keys";
    EXPECT_FALSE(model.undo());

    ASSERT_TRUE(model.redo());
    EXPECT_EQ(describeTrack(model, 0), afterSet);
    ASSERT_TRUE(model.setKey(6));
    EXPECT_FALSE(model.redo()) << "a new change drops what could be redone";
    EXPECT_EQ(model.status(), "Nothing to redo");
}

TEST(EditorModelTest, UndoOfAMultiTrackPasteRestoresEveryTrackInOneStep) {
    EditorModel model = demoModel();
    const std::string before = describeTrack(model, 0) + describeTrack(model, 1);
    model.moveRows(16, true);
    model.moveTracks(1, true);
    ASSERT_TRUE(model.copy());
    model.moveRows(4);
    model.moveTracks(-1);
    ASSERT_TRUE(model.paste());
    const std::uint64_t revision = model.tracks()[1].revision;
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(describeTrack(model, 0) + describeTrack(model, 1), before);
    EXPECT_GT(model.tracks()[1].revision, revision) << "undo counts as a change to hand on";
}

TEST(EditorModelTest, SavedMarksFollowTheKeysNotTheHistory) {
    EditorModel model = demoModel();
    ASSERT_TRUE(model.setKey(1));
    EXPECT_TRUE(model.isUnsaved(0));
    EXPECT_FALSE(model.isUnsaved(1));
    // From here the saved copy holds 1 on row 0. The undo brings back 512, which differs from it,
    // so the track is unsaved even though it matches its first state.
    model.markSaved(0);
    EXPECT_FALSE(model.hasUnsavedChanges());
    ASSERT_TRUE(model.undo());
    EXPECT_TRUE(model.isUnsaved(0)) << "the file holds the key that undo took away";
}

TEST(EditorModelTest, TheLoopJumpsBackFromItsEndAndFromOutside) {
    EditorModel model = demoModel();
    EXPECT_FALSE(model.loopJump(1000).has_value());
    model.setRow(64);
    model.setLoopStart();
    EXPECT_FALSE(model.loop().has_value()) << "an end is needed too";
    model.setRow(96);
    model.setLoopEnd();
    ASSERT_TRUE(model.loop().has_value());
    // The range includes its start but not its end: 64 and 95 play on, while 96 and rows outside,
    // such as 10, go back to 64.
    EXPECT_FALSE(model.loopJump(64).has_value());
    EXPECT_FALSE(model.loopJump(95).has_value());
    EXPECT_EQ(model.loopJump(96), 64);
    EXPECT_EQ(model.loopJump(10), 64);
    model.setRow(32);
    model.setLoopEnd();
    EXPECT_FALSE(model.loop().has_value()) << "an end before the start makes no loop";
    model.clearLoop();
    EXPECT_FALSE(model.loopStart().has_value());
}

TEST(EditorModelTest, EndGoesToTheLastKeyOfAnyTrack) {
    EditorModel model = demoModel();
    // The upper bound key is left out, or the answer would be kMax. The 16 comes from track 1, not
    // from the cursor's track, and a track with only its bounds gives 0.
    EXPECT_EQ(model.lastKeyRow(), 16);
    EditorModel empty({track("b", "FLASH", bounded({}))});
    EXPECT_EQ(empty.lastKeyRow(), 0);
}

} // namespace
