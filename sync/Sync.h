// The sync registry: owns the demo's sync tracks by name and group, takes the current time in
// rows from a sync timer once a frame, and writes every track's keys back when it is destroyed.
// It reports no errors: a track without a usable file holds 0 at every time.
#pragma once

#include "sync/SyncTrack.h"

#include <cstdint>
#include <map>
#include <string>

class SyncTimer;

class Sync {
public:
    // pattern: the file-name format of the tracks' data files, name for the first %s and group
    // for the second; timer: not owned, must outlive the registry.
    Sync(std::string pattern, SyncTimer* timer);

    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    // The track with exactly this group and name; created, and its file read, on first request.
    // The reference stays valid until the registry is destroyed.
    virtual SyncTrack& getTrack(std::string group, std::string name);
    // Takes the current time from the timer; called once a frame before any track is read.
    virtual void update();
    // Three operations kept for the layout of the registry's operations; nothing calls them.
    virtual void idle();
    virtual bool isReady();
    virtual void setOption(std::int32_t value);
    // Destroys every track, each writing its keys back to its file.
    virtual ~Sync();

    const SyncPosition& getPosition() const { return position; }

private:
    SyncPosition position;
    std::string pattern;
    std::multimap<std::string, SyncTrack> tracks;
};
