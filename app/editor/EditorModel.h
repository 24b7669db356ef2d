// The choreography editor's state and its edits, as pure logic: the tracks' keys, the cursor
// (row and track), the number being typed, the block selection, the clipboard, the loop range,
// undo and redo, and which tracks differ from their files. No window, device, timer or file:
// the edit mode applies what changes here to the registry's tracks and saves them.
#pragma once

#include "sync/SyncKey.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One track as the editor holds it: its keys (sentinels included) and the keys its file holds.
struct EditorTrack {
    std::string group;
    std::string name;
    SyncKeyMap keys;
    SyncKeyMap savedKeys;
    // Counts every change of keys, undo and redo included, so a user of the model can tell
    // which tracks to hand on since it last looked.
    std::uint64_t revision = 0;
};

// A rectangle of rows and tracks, both ends included.
struct EditorBlock {
    std::int32_t firstRow = 0;
    std::int32_t lastRow = 0;
    int firstTrack = 0;
    int lastTrack = 0;
};

struct EditorLoop {
    std::int32_t start = 0;
    std::int32_t end = 0; // exclusive: playing reaches this row and jumps back to start
};

class EditorModel {
public:
    static constexpr int kRowsPerBeat = 8;
    static constexpr int kRowsPerBar = 32;
    // Longest number that may be typed (a sign and ten digits fit, with room for mistakes).
    static constexpr std::size_t kMaxEntryLength = 16;
    // Oldest changes are forgotten beyond this many steps of undo.
    static constexpr std::size_t kMaxUndoSteps = 1000;

    explicit EditorModel(std::vector<EditorTrack> tracks);

    // Cursor. Rows saturate at the 32-bit range; tracks stop at the first and last one.
    std::int32_t row() const { return cursorRow; }
    int track() const { return cursorTrack; }
    // `extend` grows the block selection from where the cursor was; without it the selection
    // is dropped.
    void moveRows(std::int64_t delta, bool extend = false);
    void moveTracks(int delta, bool extend = false);
    void setRow(std::int32_t row);
    // The row of the last key of any track below the upper bound; row 0 when there is none.
    std::int32_t lastKeyRow() const;

    // The number being typed.
    void typeCharacter(char c);
    void eraseCharacter();
    void clearEntry();
    const std::string& entry() const { return typed; }
    // Sets a key with the typed value on the cursor's row and track (keeping its interpolation
    // when a key was there). A text that is not a whole number, or lies outside the 32-bit signed
    // range, is refused with a status message and changes nothing. The entry is cleared either way.
    bool commitEntry();

    bool setKey(std::int32_t value);
    bool deleteKey();
    bool toggleInterpolation();
    // Inserts an empty row at the cursor in the cursor's track, moving its keys from the cursor
    // down by one row; deleting removes the cursor row's key and moves the keys below up by one.
    // The bound keys at the lowest and highest rows never move.
    bool insertRow();
    bool deleteRow();

    // The selection, or the cursor's cell when nothing is selected.
    EditorBlock block() const;
    bool hasSelection() const { return anchor.has_value(); }
    void clearSelection() { anchor.reset(); }
    bool copy();
    bool cut();
    // Pastes the clipboard with its top-left corner on the cursor: the keys inside the target
    // block are replaced by the copied ones. Refused when the block would run past the last
    // track or onto the rows of the bound keys.
    bool paste();

    bool undo();
    bool redo();

    // Loop range: start at the cursor's row; end after the cursor's row.
    void setLoopStart();
    void setLoopEnd();
    void clearLoop();
    // The loop, when both ends are set and start comes before end.
    std::optional<EditorLoop> loop() const;
    std::optional<std::int32_t> loopStart() const { return loopBegin; }
    std::optional<std::int32_t> loopEnd() const { return loopFinish; }
    // Where playing at `row` must jump to keep inside the loop, if anywhere.
    std::optional<std::int32_t> loopJump(std::int32_t row) const;

    const std::vector<EditorTrack>& tracks() const { return trackList; }
    int trackCount() const { return static_cast<int>(trackList.size()); }
    // The key on exactly this row of a track, if any.
    const SyncKey* keyAt(int track, std::int32_t row) const;
    // The value the track gives at the start of this row, exact for held values (a float
    // would round large ones).
    double valueAt(int track, std::int32_t row) const;

    bool isUnsaved(int track) const;
    bool hasUnsavedChanges() const;
    // The track's file now holds its keys.
    void markSaved(int track);

    const std::string& status() const { return statusText; }
    void setStatus(std::string text) { statusText = std::move(text); }

private:
    struct Snapshot {
        int track;
        SyncKeyMap keys;
    };
    struct Step {
        std::vector<Snapshot> before;
        std::vector<Snapshot> after;
        std::int32_t row;
        int track;
    };
    struct Clipboard {
        std::int64_t rows = 0;
        int tracks = 0;
        // Keys by track offset; their rows are offsets from the block's first row.
        std::vector<std::vector<SyncKey>> keys;
    };

    // Runs `edit` on the keys of tracks [first, last]; records an undo step when anything
    // changed. `edit` returns false to refuse, leaving every key as it was.
    template <typename Edit> bool change(int firstTrack, int lastTrack, Edit edit);
    void restore(const std::vector<Snapshot>& snapshots);
    bool refuse(std::string reason);
    void moveCursorRow(std::int64_t delta);

    std::vector<EditorTrack> trackList;
    std::int32_t cursorRow = 0;
    int cursorTrack = 0;
    std::optional<std::pair<std::int32_t, int>> anchor;
    std::string typed;
    std::optional<Clipboard> clipboard;
    std::vector<Step> undoSteps;
    std::vector<Step> redoSteps;
    std::optional<std::int32_t> loopBegin;
    std::optional<std::int32_t> loopFinish;
    std::string statusText;
};
