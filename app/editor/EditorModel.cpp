// The editor's edits on key maps, its cursor, clipboard, loop range and undo history.
#include "app/editor/EditorModel.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// Holds the tracks' keys in memory and changes them through one path: an edit works on copies of
// the key maps, and `change` puts them in place, counts the revision and records the step for
// undo. Refused edits leave a status text and return false, with the keys untouched. Each track's
// lowest and highest rows hold bound keys, which the row edits, cut and paste leave where they
// are, so value lookups have a key to start from. Row sums are done in 64 bits, because the rows
// reach the ends of the 32-bit range.
constexpr std::int64_t kRowMin = kSyncLowerSentinelRow;
constexpr std::int64_t kRowMax = kSyncUpperSentinelRow;

// Compares rows, values and interpolation pairwise in row order. This decides both whether an edit
// changed anything and whether a track differs from its saved keys.
bool sameKeys(const SyncKeyMap& a, const SyncKeyMap& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.value == y.second.value &&
               x.second.interpolate == y.second.interpolate;
    });
}

bool isBoundRow(std::int64_t row) {
    return row == kRowMin || row == kRowMax;
}

// Takes 64 bits so that a sum beyond the last row stops there instead of wrapping round to a
// negative row.
std::int32_t clampRow(std::int64_t row) {
    return static_cast<std::int32_t>(std::clamp(row, kRowMin, kRowMax));
}

// The keys strictly between the bounds whose rows lie in [first, last].
std::vector<SyncKey> keysBetween(const SyncKeyMap& keys, std::int64_t first, std::int64_t last) {
    std::vector<SyncKey> found;
    for (auto it = keys.lower_bound(clampRow(first)); it != keys.end() && it->first <= last; ++it) {
        if (!isBoundRow(it->first)) {
            found.push_back(it->second);
        }
    }
    return found;
}

void eraseBetween(SyncKeyMap& keys, std::int64_t first, std::int64_t last) {
    for (auto it = keys.lower_bound(clampRow(first)); it != keys.end() && it->first <= last;) {
        // Erasing invalidates the iterator, so the walk goes on from the one that erase returns;
        // bound keys are stepped over.
        it = isBoundRow(it->first) ? std::next(it) : keys.erase(it);
    }
}

// Moves every key from `from` up to the last row before the upper bound by `delta` rows (+1 or
// -1); the caller has made sure none lands on a bound row.
void shiftFrom(SyncKeyMap& keys, std::int32_t from, int delta) {
    // The keys are taken out before they are put back, since moving them one by one could
    // overwrite a neighbour: with keys on rows 4 and 5 and a delta of +1, the first would land on
    // the second.
    std::vector<SyncKey> moved = keysBetween(keys, from, kRowMax - 1);
    eraseBetween(keys, from, kRowMax - 1);
    for (SyncKey key : moved) {
        key.row += delta;
        keys[key.row] = key;
    }
}

} // namespace

EditorModel::EditorModel(std::vector<EditorTrack> tracks) : trackList(std::move(tracks)) {}

void EditorModel::moveCursorRow(std::int64_t delta) {
    cursorRow = clampRow(std::int64_t{cursorRow} + delta);
}

void EditorModel::moveRows(std::int64_t delta, bool extend) {
    // The anchor is set once, at the cursor's place before the first extending move, and then
    // stays while the cursor moves on. A move without `extend` drops it.
    if (extend && !anchor) {
        anchor.emplace(cursorRow, cursorTrack);
    } else if (!extend) {
        anchor.reset();
    }
    moveCursorRow(delta);
}

void EditorModel::moveTracks(int delta, bool extend) {
    if (extend && !anchor) {
        anchor.emplace(cursorRow, cursorTrack);
    } else if (!extend) {
        anchor.reset();
    }
    // With no tracks the upper limit below would be -1, less than the lower one, which std::clamp
    // does not allow.
    if (trackList.empty()) {
        return;
    }
    cursorTrack = std::clamp(cursorTrack + delta, 0, trackCount() - 1);
}

void EditorModel::setRow(std::int32_t row) {
    cursorRow = row;
}

std::int32_t EditorModel::lastKeyRow() const {
    std::optional<std::int32_t> last;
    for (const EditorTrack& track : trackList) {
        // Walks back from the end past the upper bound; the first other key is the track's last.
        // If that is the lower bound, the track has no key of its own and does not count.
        for (auto it = track.keys.rbegin(); it != track.keys.rend(); ++it) {
            if (it->first != kRowMax) {
                if (it->first != kRowMin && (!last || it->first > *last)) {
                    last = it->first;
                }
                break;
            }
        }
    }
    return last.value_or(0);
}

void EditorModel::typeCharacter(char c) {
    if (typed.size() >= kMaxEntryLength) {
        refuse("Number too long: at most " + std::to_string(kMaxEntryLength) + " characters");
        return;
    }
    typed.push_back(c);
}

void EditorModel::eraseCharacter() {
    if (!typed.empty()) {
        typed.pop_back();
    }
}

void EditorModel::clearEntry() {
    typed.clear();
}

bool EditorModel::commitEntry() {
    // Empties the entry before any check, so a refused number is cleared as well.
    const std::string text = std::exchange(typed, std::string());
    if (text.empty()) {
        return refuse("Type a number, then Enter");
    }
    // Only an optional minus and decimal digits: from_chars alone would stop at the first
    // character it does not take and report what it read before.
    const bool negative = text.front() == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return refuse("Not a number: " + text);
    }
    std::int32_t value = 0;
    // Parses the whole text, minus included, so that the lowest value fits: -2147483648 is taken,
    // while 2147483648 is refused as out of range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return refuse("Out of range: " + text + " (values are 32-bit signed integers)");
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        return refuse("Not a number: " + text);
    }
    return setKey(value);
}

// The one way for edits to reach the keys. `edit` gets copies, indexed from 0 for firstTrack, so
// returning false needs no rollback. Afterwards each track whose keys really differ gets its new
// map, a higher revision and a place in the undo step.
template <typename Edit> bool EditorModel::change(int firstTrack, int lastTrack, Edit edit) {
    if (firstTrack < 0 || lastTrack >= trackCount() || firstTrack > lastTrack) {
        return refuse("No track here");
    }
    // Remembers the cursor at the time of the edit, so that undo and redo can bring it back there.
    Step step{{}, {}, cursorRow, cursorTrack};
    std::vector<SyncKeyMap> edited;
    for (int t = firstTrack; t <= lastTrack; ++t) {
        edited.push_back(trackList[static_cast<std::size_t>(t)].keys);
    }
    if (!edit(edited)) {
        return false;
    }
    for (int t = firstTrack; t <= lastTrack; ++t) {
        EditorTrack& track = trackList[static_cast<std::size_t>(t)];
        SyncKeyMap& keys = edited[static_cast<std::size_t>(t - firstTrack)];
        if (sameKeys(keys, track.keys)) {
            continue;
        }
        // The old map is moved into the step before the new one takes its place; `after` then gets
        // a copy, because the track keeps the new map itself.
        step.before.push_back({t, std::move(track.keys)});
        track.keys = std::move(keys);
        step.after.push_back({t, track.keys});
        ++track.revision;
    }
    // An edit that changes nothing, such as setting a key to the value it has, succeeds without an
    // undo step and keeps the redo steps.
    if (step.after.empty()) {
        return true;
    }
    undoSteps.push_back(std::move(step));
    if (undoSteps.size() > kMaxUndoSteps) {
        undoSteps.erase(undoSteps.begin());
    }
    // The redo steps hold whole key maps that followed from the earlier state; applying them now
    // would overwrite this change.
    redoSteps.clear();
    statusText.clear();
    return true;
}

// Returns false so that callers can leave with the reason and the result in one statement.
bool EditorModel::refuse(std::string reason) {
    statusText = std::move(reason);
    return false;
}

bool EditorModel::setKey(std::int32_t value) {
    const std::int32_t row = cursorRow;
    return change(cursorTrack, cursorTrack, [&](std::vector<SyncKeyMap>& keys) {
        // try_emplace leaves an existing key alone, so its interpolation survives and just the
        // value is replaced; a new key starts without interpolation.
        auto [it, inserted] = keys[0].try_emplace(row, SyncKey{row, value, false});
        it->second.value = value;
        return true;
    });
}

bool EditorModel::deleteKey() {
    const std::int32_t row = cursorRow;
    return change(cursorTrack, cursorTrack, [&](std::vector<SyncKeyMap>& keys) {
        auto it = keys[0].find(row);
        if (it == keys[0].end()) {
            return refuse("No key on this row");
        }
        // The bounds stay, back at their resting value: every row needs a key at or before it.
        if (isBoundRow(row)) {
            it->second = SyncKey{row, 0, false};
        } else {
            keys[0].erase(it);
        }
        return true;
    });
}

bool EditorModel::toggleInterpolation() {
    const std::int32_t row = cursorRow;
    return change(cursorTrack, cursorTrack, [&](std::vector<SyncKeyMap>& keys) {
        auto it = keys[0].find(row);
        if (it == keys[0].end()) {
            return refuse("No key on this row");
        }
        it->second.interpolate = !it->second.interpolate;
        return true;
    });
}

bool EditorModel::insertRow() {
    const std::int32_t row = cursorRow;
    return change(cursorTrack, cursorTrack, [&](std::vector<SyncKeyMap>& keys) {
        if (isBoundRow(row)) {
            return refuse("The first and last rows hold the track's bounds");
        }
        // Checked before the shift, because this key would land on the upper bound's row and
        // overwrite the bound.
        if (keys[0].count(kSyncUpperSentinelRow - 1) != 0) {
            return refuse("A key on the next-to-last row has no row to move to");
        }
        shiftFrom(keys[0], row, +1);
        return true;
    });
}

bool EditorModel::deleteRow() {
    const std::int32_t row = cursorRow;
    return change(cursorTrack, cursorTrack, [&](std::vector<SyncKeyMap>& keys) {
        if (isBoundRow(row)) {
            return refuse("The first and last rows hold the track's bounds");
        }
        // The cursor row's key goes first, since the key from the next row moves into its place.
        // Adding 1 to the row cannot overflow, as the last row was refused above.
        keys[0].erase(row);
        shiftFrom(keys[0], row + 1, -1);
        return true;
    });
}

EditorBlock EditorModel::block() const {
    if (!anchor) {
        return {cursorRow, cursorRow, cursorTrack, cursorTrack};
    }
    // The cursor may lie on either side of the anchor: anchor row 12 and cursor row 8 give rows 8
    // to 12.
    return {std::min(anchor->first, cursorRow), std::max(anchor->first, cursorRow),
            std::min(anchor->second, cursorTrack), std::max(anchor->second, cursorTrack)};
}

bool EditorModel::copy() {
    if (trackList.empty()) {
        return refuse("No track here");
    }
    const EditorBlock b = block();
    Clipboard copied;
    // Both ends count, so rows 8 to 12 make 5. The count is 64-bit because a block over the full
    // range has more rows than 32 signed bits can hold.
    copied.rows = std::int64_t{b.lastRow} - b.firstRow + 1;
    copied.tracks = b.lastTrack - b.firstTrack + 1;
    std::size_t count = 0;
    for (int t = b.firstTrack; t <= b.lastTrack; ++t) {
        std::vector<SyncKey> keys =
            keysBetween(trackList[static_cast<std::size_t>(t)].keys, b.firstRow, b.lastRow);
        for (SyncKey& key : keys) {
            // Rows are stored relative to the block, so they can be pasted anywhere: a key on row
            // 10 of a block starting at 8 is kept as 2.
            key.row = static_cast<std::int32_t>(std::int64_t{key.row} - b.firstRow);
        }
        count += keys.size();
        copied.keys.push_back(std::move(keys));
    }
    clipboard = std::move(copied);
    statusText = "Copied " + std::to_string(count) + " keys";
    return true;
}

bool EditorModel::cut() {
    // Fills the clipboard before erasing; if copying is refused, no key is removed.
    if (!copy()) {
        return false;
    }
    const EditorBlock b = block();
    return change(b.firstTrack, b.lastTrack, [&](std::vector<SyncKeyMap>& keys) {
        for (SyncKeyMap& trackKeys : keys) {
            eraseBetween(trackKeys, b.firstRow, b.lastRow);
        }
        return true;
    });
}

bool EditorModel::paste() {
    if (!clipboard) {
        return refuse("Nothing to paste: copy a block first");
    }
    const Clipboard& copied = *clipboard;
    const std::int64_t first = cursorRow;
    // The last row written to, both ends included: 5 rows pasted at row 100 end at 104.
    const std::int64_t last = first + copied.rows - 1;
    // With three tracks and the cursor on track 2, a block two tracks wide is refused, as 2 + 2 is
    // more than 3.
    if (cursorTrack + copied.tracks > trackCount()) {
        return refuse("Paste refused: " + std::to_string(copied.tracks) +
                      " tracks do not fit right of the cursor");
    }
    if (first == kRowMin) {
        return refuse("Paste refused: the first row holds the track's bound");
    }
    if (last >= kRowMax) {
        return refuse("Paste refused: " + std::to_string(copied.rows) +
                      " rows would run onto the last row");
    }
    return change(cursorTrack, cursorTrack + copied.tracks - 1, [&](std::vector<SyncKeyMap>& keys) {
        for (std::size_t t = 0; t < keys.size(); ++t) {
            // Clears the target rows first, so rows that are empty in the copied block end up
            // empty here too.
            eraseBetween(keys[t], first, last);
            for (SyncKey key : copied.keys[t]) {
                key.row = static_cast<std::int32_t>(first + key.row);
                keys[t][key.row] = key;
            }
        }
        return true;
    });
}

// Copies the maps, because the step goes on to the other stack and is needed again. The revision
// rises even when older keys return, so a user of the model notices undo as a change.
void EditorModel::restore(const std::vector<Snapshot>& snapshots) {
    for (const Snapshot& snapshot : snapshots) {
        EditorTrack& track = trackList[static_cast<std::size_t>(snapshot.track)];
        track.keys = snapshot.keys;
        ++track.revision;
    }
}

bool EditorModel::undo() {
    if (undoSteps.empty()) {
        return refuse("Nothing to undo");
    }
    // The step moves from one stack to the other with both of its key sets, so the same step can
    // be redone later.
    Step step = std::move(undoSteps.back());
    undoSteps.pop_back();
    restore(step.before);
    cursorRow = step.row;
    cursorTrack = step.track;
    redoSteps.push_back(std::move(step));
    statusText = "Undone";
    return true;
}

bool EditorModel::redo() {
    if (redoSteps.empty()) {
        return refuse("Nothing to redo");
    }
    Step step = std::move(redoSteps.back());
    redoSteps.pop_back();
    restore(step.after);
    cursorRow = step.row;
    cursorTrack = step.track;
    // Needs no limit check: a step only moves between the stacks, and a new change empties the
    // redo side, so both together stay within kMaxUndoSteps.
    undoSteps.push_back(std::move(step));
    statusText = "Redone";
    return true;
}

void EditorModel::setLoopStart() {
    loopBegin = cursorRow;
}

void EditorModel::setLoopEnd() {
    loopFinish = cursorRow;
}

void EditorModel::clearLoop() {
    loopBegin.reset();
    loopFinish.reset();
}

std::optional<EditorLoop> EditorModel::loop() const {
    // The ends can be set in either order and are stored as given; while the start is not before
    // the end, there is no loop.
    if (!loopBegin || !loopFinish || *loopBegin >= *loopFinish) {
        return std::nullopt;
    }
    return EditorLoop{*loopBegin, *loopFinish};
}

std::optional<std::int32_t> EditorModel::loopJump(std::int32_t row) const {
    const std::optional<EditorLoop> range = loop();
    // Rows before the start jump as well as those from the end on: with a loop from 32 to 64, rows
    // 16 and 64 both go to 32, while 63 plays on.
    if (!range || (row >= range->start && row < range->end)) {
        return std::nullopt;
    }
    return range->start;
}

const SyncKey* EditorModel::keyAt(int track, std::int32_t row) const {
    if (track < 0 || track >= trackCount()) {
        return nullptr;
    }
    const SyncKeyMap& keys = trackList[static_cast<std::size_t>(track)].keys;
    const auto it = keys.find(row);
    return it == keys.end() ? nullptr : &it->second;
}

double EditorModel::valueAt(int track, std::int32_t row) const {
    if (track < 0 || track >= trackCount()) {
        return 0.0;
    }
    const SyncKeyMap& keys = trackList[static_cast<std::size_t>(track)].keys;
    // Finds the first key after the row, so the one before it is the key in force, including a key
    // on the row itself.
    auto next = keys.upper_bound(row);
    if (next == keys.begin()) {
        return 0.0;
    }
    const auto current = std::prev(next);
    // A key without interpolation holds its value until the next key, and the last key holds it
    // with nothing to move towards.
    if (!current->second.interpolate || next == keys.end()) {
        return current->second.value;
    }
    // Differences are taken in 64 bits, as two keys can lie further apart than a 32-bit number can
    // hold.
    const double rowSpan = static_cast<double>(std::int64_t{next->first} - current->first);
    const double valueSpan =
        static_cast<double>(std::int64_t{next->second.value} - current->second.value);
    const double d = static_cast<double>(std::int64_t{row} - current->first);
    // Linear between the two keys: from value 10 on row 0 to 50 on row 8, row 2 gives 2 / 8 * 40 +
    // 10 = 20.
    return d / rowSpan * valueSpan + current->second.value;
}

bool EditorModel::isUnsaved(int track) const {
    if (track < 0 || track >= trackCount()) {
        return false;
    }
    const EditorTrack& t = trackList[static_cast<std::size_t>(track)];
    // Compares contents rather than revisions, so undoing back to the saved keys makes the track
    // count as saved again.
    return !sameKeys(t.keys, t.savedKeys);
}

bool EditorModel::hasUnsavedChanges() const {
    for (int t = 0; t < trackCount(); ++t) {
        if (isUnsaved(t)) {
            return true;
        }
    }
    return false;
}

// Call it once the file has been written: from then on, these keys are what later changes are
// measured against.
void EditorModel::markSaved(int track) {
    if (track >= 0 && track < trackCount()) {
        EditorTrack& t = trackList[static_cast<std::size_t>(track)];
        t.savedKeys = t.keys;
    }
}
