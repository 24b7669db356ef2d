// Sync timers on the music stream: SyncTimerBASS_Stream holds the stream it reads and seeks
// (borrowed; the music player frees it), and SyncTimerBASS_Stream_VORN turns the stream's
// position into rows through this song's tempo map and back. Touches the audio library's calls.
#pragma once

#include "audio/SyncTimer.h"
#include "platform/bass/Bass.h"

class SyncTimerBASS_Stream : public SyncTimer {
public:
    explicit SyncTimerBASS_Stream(HSTREAM stream) : stream(stream) {}

    HSTREAM stream;
};

// The song's tempo map, eight rows to a beat:
//   from  0 s                        at 512/11 (46.545456) bpm, rows   0 on,
//   from 20.625 s                    at 171 bpm,                rows 128 on,
//   from 20.625 + 320/19 (16.842106) s later at 188 bpm,        rows 512 on.
// Each boundary belongs to the later segment.
class SyncTimerBASS_Stream_VORN : public SyncTimerBASS_Stream {
public:
    explicit SyncTimerBASS_Stream_VORN(HSTREAM stream) : SyncTimerBASS_Stream(stream) {}

    void pause() override;
    void play() override;
    float getRow() override;
    void setRow(int row) override;
    bool isPlaying() override;
};
