// The sync time source: where the music is, in rows of sync time (eight rows to a beat), with
// pause, resume and seek for a controller of the sync time. The sync registry reads it through
// this interface only; the song's timer on the music stream lives in SyncTimerBASS_Stream.h.
#pragma once

class SyncTimer {
public:
    virtual void pause() = 0;
    virtual void play() = 0;
    virtual float getRow() = 0;
    virtual void setRow(int row) = 0;
    virtual bool isPlaying() = 0;

protected:
    // Timers are held by value or destroyed through their concrete type, never through this one.
    SyncTimer() = default;
    SyncTimer(const SyncTimer&) = default;
    SyncTimer& operator=(const SyncTimer&) = default;
    ~SyncTimer() = default;
};
