// One editing session over the demo's registry: the model built from the tracks' keys, the
// transport, and the commands of the keys. Every change of keys goes to its track at once
// (replacing its keys, so the next frame's values come from them); Ctrl+S writes the changed
// tracks through the sync files' write-back. Touches the registry's tracks, the sync timer and
// the sync data files; no window or device (the edit mode and the panel do those).
#pragma once

#include "app/editor/EditorInput.h"
#include "app/editor/EditorModel.h"
#include "app/editor/EditorTransport.h"

#include <cstdint>
#include <vector>

class SyncTimer;
class SyncTrack;

class EditorSession {
public:
    // The tracks in the order the columns show them; the session starts paused on row 0.
    EditorSession(SyncTimer& timer, std::vector<SyncTrack*> tracks);

    // Once a frame before the demo's update: while playing the cursor follows the music, and the
    // loop sends it back to its start.
    void beforeFrame();
    // Carries out one command; false for commands the session leaves to the edit mode (quitting
    // and the full-screen switch), true otherwise.
    bool execute(const EditorAction& action);
    // Writes every changed track to its file; the status line tells how it went.
    bool save();

    const EditorModel& model() const { return editor; }
    bool isPlaying() { return transport.isPlaying(); }
    bool panelShown() const { return showPanel; }

private:
    void moveCursor(std::int64_t rows, bool extend);
    void follow();
    // Hands the model's changed keys to their tracks.
    void applyChanges();

    EditorModel editor;
    EditorTransport transport;
    std::vector<SyncTrack*> tracks;
    std::vector<std::uint64_t> appliedRevisions;
    bool showPanel = true;
};
