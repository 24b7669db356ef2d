// Play, pause and seek through the sync timer.
#include "app/editor/EditorTransport.h"

#include "audio/SyncTimer.h"
#include "sync/SyncKey.h"
#include "sync/SyncTrack.h"

#include <algorithm>
#include <utility>

// Passes play, pause and row requests to the sync timer, and after a seek makes its tracks drop
// their remembered key pair.
EditorTransport::EditorTransport(SyncTimer& timer, std::vector<SyncTrack*> tracks)
    : timer(timer), tracks(std::move(tracks)) {}

bool EditorTransport::isPlaying() {
    return timer.isPlaying();
}

void EditorTransport::play() {
    timer.play();
}

void EditorTransport::pause() {
    timer.pause();
}

void EditorTransport::seek(std::int32_t row) {
    // Row -5 seeks to 0, while the caller's cursor may stay at -5.
    timer.setRow(std::max(row, std::int32_t{0}));
    for (SyncTrack* track : tracks) {
        track->forgetPair();
    }
}

std::int32_t EditorTransport::row() {
    return truncateToInt32(timer.getRow());
}
