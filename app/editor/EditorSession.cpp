// Commands, the transport's following of the cursor, and saving.
#include "app/editor/EditorSession.h"

#include "sync/SyncFile.h"
#include "sync/SyncTrack.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Keeps three things in step: the model being edited, the music's position and the keys the demo
// plays from. A command enters through execute, changes the model, seeks the music if it moved the
// row, and ends in applyChanges, which hands over the keys of tracks whose revision differs.
// During playback beforeFrame works the other way and moves the cursor to the music's row. The
// model's tracks, the registry's tracks and the applied revisions share one index, so their order
// must not change during a session.
std::vector<EditorTrack> editorTracks(const std::vector<SyncTrack*>& tracks) {
    std::vector<EditorTrack> list;
    for (const SyncTrack* track : tracks) {
        EditorTrack t;
        t.group = track->getGroup();
        t.name = track->getName();
        t.keys = track->getKeys();
        t.savedKeys = t.keys;
        list.push_back(std::move(t));
    }
    return list;
}

} // namespace

// Members are initialised in the order they are declared, so the model and the transport read the
// parameter before it is moved from. After that only this->tracks holds the list, hence its use
// for the size.
EditorSession::EditorSession(SyncTimer& timer, std::vector<SyncTrack*> tracks)
    : editor(editorTracks(tracks)), transport(timer, tracks), tracks(std::move(tracks)),
      appliedRevisions(this->tracks.size(), 0) {
    transport.pause();
    transport.seek(0);
}

void EditorSession::beforeFrame() {
    // While paused the cursor decides the position, so the timer must not overwrite it.
    if (!transport.isPlaying()) {
        return;
    }
    const std::int32_t row = transport.row();
    if (const auto start = editor.loopJump(row)) {
        transport.seek(*start);
        // The cursor jumps along with the music; otherwise it would show the row past the loop for
        // this frame.
        editor.setRow(*start);
        return;
    }
    editor.setRow(row);
}

// Also seeks during playback, so moving the cursor moves the music. The transport stops at row 0
// even if the cursor is on a negative row.
void EditorSession::follow() {
    transport.seek(editor.row());
}

void EditorSession::moveCursor(std::int64_t rows, bool extend) {
    editor.moveRows(rows, extend);
    follow();
}

// Comparing revisions lets this run after commands that change no keys: unchanged tracks are
// skipped and keep their current keys.
void EditorSession::applyChanges() {
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const EditorTrack& track = editor.tracks()[t];
        if (track.revision != appliedRevisions[t]) {
            tracks[t]->replaceKeys(track.keys);
            appliedRevisions[t] = track.revision;
        }
    }
}

bool EditorSession::execute(const EditorAction& action) {
    switch (action.command) {
    case EditorCommand::playPause:
        if (transport.isPlaying()) {
            transport.pause();
            // Playback may stop between rows, say at 12.6; with the cursor on 12 the music goes
            // back to 12, so picture and cursor agree.
            follow();
        } else {
            // Seeks first, so that playback starts from the cursor.
            follow();
            transport.play();
        }
        break;
    case EditorCommand::rowUp:
        moveCursor(-1, action.extend);
        break;
    case EditorCommand::rowDown:
        moveCursor(1, action.extend);
        break;
    case EditorCommand::barUp:
        moveCursor(-EditorModel::kRowsPerBar, action.extend);
        break;
    case EditorCommand::barDown:
        moveCursor(EditorModel::kRowsPerBar, action.extend);
        break;
    case EditorCommand::firstRow:
        // Widened before negating, as the lowest 32-bit value has no positive counterpart; from
        // row 40 this moves by -40.
        moveCursor(-std::int64_t{editor.row()}, action.extend);
        break;
    case EditorCommand::lastKey:
        moveCursor(std::int64_t{editor.lastKeyRow()} - editor.row(), action.extend);
        break;
    case EditorCommand::trackLeft:
        editor.moveTracks(-1, action.extend);
        break;
    case EditorCommand::trackRight:
        editor.moveTracks(1, action.extend);
        break;
    case EditorCommand::typeCharacter:
        editor.typeCharacter(action.character);
        break;
    case EditorCommand::eraseCharacter:
        editor.eraseCharacter();
        break;
    case EditorCommand::commitEntry:
        editor.commitEntry();
        break;
    case EditorCommand::cancelEntryOrQuit:
        // The same key has two uses: with text typed it only clears the entry, and only with an
        // empty entry does it return false to quit.
        if (editor.entry().empty()) {
            return false;
        }
        editor.clearEntry();
        break;
    case EditorCommand::deleteKey:
        editor.deleteKey();
        break;
    case EditorCommand::toggleInterpolation:
        editor.toggleInterpolation();
        break;
    case EditorCommand::insertRow:
        editor.insertRow();
        break;
    case EditorCommand::deleteRow:
        editor.deleteRow();
        break;
    case EditorCommand::copy:
        editor.copy();
        break;
    case EditorCommand::cut:
        editor.cut();
        break;
    case EditorCommand::paste:
        editor.paste();
        break;
    case EditorCommand::undo:
        // The music seeks to the model's row only when undo returns true; otherwise playback is
        // left undisturbed. Redo does the same.
        if (editor.undo()) {
            follow();
        }
        break;
    case EditorCommand::redo:
        if (editor.redo()) {
            follow();
        }
        break;
    case EditorCommand::save:
        // The result is dropped because the status line reports a failure, and the session goes on
        // either way.
        save();
        break;
    case EditorCommand::loopStart:
        editor.setLoopStart();
        break;
    case EditorCommand::loopEnd:
        editor.setLoopEnd();
        break;
    case EditorCommand::clearLoop:
        editor.clearLoop();
        break;
    case EditorCommand::togglePanel:
        showPanel = !showPanel;
        break;
    case EditorCommand::toggleFullscreen:
        return false;
    }
    applyChanges();
    return true;
}

// Stops at the first failure. If the second of three changed tracks fails, the first is already
// written and marked, so the next save retries only the other two.
bool EditorSession::save() {
    int saved = 0;
    for (int t = 0; t < editor.trackCount(); ++t) {
        if (!editor.isUnsaved(t)) {
            continue;
        }
        // The keys come from the registry's track, not the model; they match because each earlier
        // command ended in applyChanges.
        const SyncTrack& track = *tracks[static_cast<std::size_t>(t)];
        if (track.getFileName().empty()) {
            editor.setStatus("Save failed: " + track.getGroup() + "." + track.getName() +
                             " has no file name");
            return false;
        }
        if (!track.canWriteBack()) {
            editor.setStatus("Save failed: " + track.getFileName() +
                             ": the file could not be read, so it is not overwritten");
            return false;
        }
        if (const SyncWriteResult written = writeSyncFile(track.getFileName(), track.getKeys());
            !written) {
            editor.setStatus("Save failed: " + track.getFileName() + ": " + written.failure);
            return false;
        }
        // Marked only after a successful write, so a failed track keeps its unsaved sign.
        editor.markSaved(t);
        ++saved;
    }
    editor.setStatus(saved == 0
                         ? "Nothing to save"
                         : "Saved " + std::to_string(saved) + (saved == 1 ? " track" : " tracks"));
    return true;
}
