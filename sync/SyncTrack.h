// A sync track: a named curve of integer keys on rows of sync time, read from its data file when
// the registry creates it and written back when the registry destroys it. Its queries read the
// live time through the registry's shared position and ask the timer whether it is playing.
#pragma once

#include "sync/SyncKey.h"

#include <cstdint>
#include <string>

class SyncTimer;

// The registry's current time, shared by all of its tracks.
struct SyncPosition {
    float time = 0.0f;          // sync time in rows
    std::int32_t row = 0;       // time truncated toward zero
    SyncTimer* timer = nullptr; // not owned
};

class SyncTrack {
public:
    // A track with no keys and no file yet; the registry reads its keys with loadKeys.
    SyncTrack(SyncPosition* position, std::string group, std::string name);
    // Writes the keys back to the track's file, if it has one (saveKeys).
    ~SyncTrack();

    // The cached pair points into this track's own keys: a track is never copied or moved.
    SyncTrack(const SyncTrack&) = delete;
    SyncTrack& operator=(const SyncTrack&) = delete;

    // The value at the current time.
    float getFloat();
    // The same value as an integer (truncated toward zero).
    std::int32_t getInt();
    // True on the first query made during a row that holds a key.
    bool isTriggered();

    // Re-chooses the cached pair of keys when the row has changed since the last choice.
    void refresh();

    // Formats the file name from `pattern` (name first, group second), reads the keys from that
    // file, adds the missing sentinels and refreshes.
    void loadKeys(std::string pattern);
    // Writes the keys to the file they were read from, replacing it whole or not at all.
    void saveKeys();

    // For the editor: replaces every key (adding the bounds when missing) and chooses the cached
    // pair afresh, so no value still comes from keys that are gone.
    void replaceKeys(SyncKeyMap newKeys);
    // For the editor: the next query chooses the cached pair afresh, as after a seek while the
    // timer plays (which the forward walk alone would not notice).
    void forgetPair();
    // Whether saveKeys writes: the track has a file name and its file was read whole (or was
    // not there).
    bool canWriteBack() const { return !fileName.empty() && !readFailed; }

    const std::string& getGroup() const { return group; }
    const std::string& getName() const { return name; }
    const std::string& getFileName() const { return fileName; }
    const SyncKeyMap& getKeys() const { return keys; }

private:
    void addBounds();
    // The interpolated value between the cached pair at the current time.
    float slide() const;

    SyncPosition* position;
    std::int32_t evaluatedRow = kSyncLowerSentinelRow;
    std::int32_t currentRow = 0;
    std::int32_t currentValue = 0;
    std::int32_t nextRow = 0;
    std::int32_t nextValue = 0;
    bool currentInterpolate = false;
    std::string group;
    std::string name;
    std::string fileName;
    std::int32_t lastTriggerRow = kSyncLowerSentinelRow;
    SyncKeyMap keys;
    // The cached pair; current is keys.end() until the pair is first chosen, next is keys.end()
    // when current is the last key.
    SyncKeyMap::iterator current;
    SyncKeyMap::iterator next;
    // The file exists but could not be read whole: it is never overwritten with what was read.
    bool readFailed = false;
};
