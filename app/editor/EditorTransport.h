// The editor's transport: plays, pauses and seeks the music through the song's sync timer, so
// the music, the sync time and the picture follow the cursor. After every seek each track
// chooses its key pair afresh (a playing track would otherwise only walk forward). Touches the
// sync timer and the registry's tracks.
#pragma once

#include <cstdint>
#include <vector>

class SyncTimer;
class SyncTrack;

class EditorTransport {
public:
    EditorTransport(SyncTimer& timer, std::vector<SyncTrack*> tracks);

    bool isPlaying();
    void play();
    void pause();
    // Puts the music on the row's time; rows before the music's start put it at its start.
    void seek(std::int32_t row);
    // The row the music is on now.
    std::int32_t row();

private:
    SyncTimer& timer;
    std::vector<SyncTrack*> tracks;
};
