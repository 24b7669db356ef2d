// Values, slides and triggers of a sync track at the registry's current time, and the reading
// and writing of its keys; a file that cannot be written back is named on standard error.
#include "sync/SyncTrack.h"

#include "audio/SyncTimer.h"
#include "sync/SyncFile.h"

#include <cstdio>
#include <utility>

SyncTrack::SyncTrack(SyncPosition* position, std::string group, std::string name)
    : position(position), group(std::move(group)), name(std::move(name)), current(keys.end()),
      next(keys.end()) {}

SyncTrack::~SyncTrack() {
    if (fileName.empty()) {
        return;
    }
    try {
        saveKeys();
    } catch (...) {
        // Writing back is best effort: a file that cannot be written is skipped, and the old one
        // stays as it was.
    }
}

void SyncTrack::refresh() {
    if (keys.empty()) {
        return;
    }
    const bool chosen = current != keys.end();
    if (chosen && evaluatedRow == position->row) {
        return;
    }
    evaluatedRow = position->row;
    const std::int32_t r = evaluatedRow;
    const bool playing = position->timer && position->timer->isPlaying();

    // While the music plays time only moves forward: walk the pair along the keys.
    if (chosen && playing) {
        while (next != keys.end() && next->first <= r) {
            current = next;
            ++next;
        }
    }
    // Otherwise (paused, stopped, first choice, or past the last key) search for the last key at
    // or before r. The lower sentinel guarantees there is one.
    if (!playing || next == keys.end() || !chosen) {
        current = keys.lower_bound(r);
        if ((current == keys.end() || current->first > r) && current != keys.begin()) {
            --current;
        }
        next = current;
        if (next != keys.end()) {
            ++next;
        }
    }

    currentRow = current->first;
    currentValue = current->second.value;
    currentInterpolate = current->second.interpolate;
    const auto& following = next != keys.end() ? next : current;
    nextRow = following->first;
    nextValue = following->second.value;
}

float SyncTrack::slide() const {
    // Past the last key there is nothing to slide toward: the value holds.
    if (nextRow == currentRow) {
        return static_cast<float>(currentValue);
    }
    const float d =
        static_cast<float>(static_cast<double>(position->time) - static_cast<double>(currentRow));
    // The differences of rows and of values are exact: every pair of 32-bit keys has a span
    // that fits in 64 bits.
    const double rowSpan = static_cast<double>(std::int64_t{nextRow} - currentRow);
    const double valueSpan = static_cast<double>(std::int64_t{nextValue} - currentValue);
    return static_cast<float>(static_cast<double>(d) / rowSpan * valueSpan +
                              static_cast<double>(currentValue));
}

float SyncTrack::getFloat() {
    refresh();
    if (!currentInterpolate) {
        return static_cast<float>(currentValue);
    }
    return slide();
}

std::int32_t SyncTrack::getInt() {
    refresh();
    if (!currentInterpolate) {
        return currentValue;
    }
    return truncateToInt32(slide());
}

bool SyncTrack::isTriggered() {
    refresh();
    if (currentRow == evaluatedRow && lastTriggerRow != evaluatedRow) {
        lastTriggerRow = evaluatedRow;
        return true;
    }
    return false;
}

void SyncTrack::loadKeys(std::string pattern) {
    if (formatSyncFileName(pattern, name, group, fileName)) {
        // Until the file has been read whole (an allocation failure may interrupt it), what the
        // track holds must not replace the file.
        readFailed = true;
        readFailed = readSyncFile(fileName, keys).status == SyncFileStatus::failed;
    }
    addBounds();
    forgetPair();
    refresh();
}

void SyncTrack::addBounds() {
    if (keys.empty() || keys.begin()->first != kSyncLowerSentinelRow) {
        keys.emplace(kSyncLowerSentinelRow, SyncKey{kSyncLowerSentinelRow, 0, false});
    }
    if (keys.rbegin()->first != kSyncUpperSentinelRow) {
        keys.emplace(kSyncUpperSentinelRow, SyncKey{kSyncUpperSentinelRow, 0, false});
    }
}

void SyncTrack::forgetPair() {
    current = keys.end();
    next = keys.end();
    evaluatedRow = kSyncLowerSentinelRow;
}

void SyncTrack::replaceKeys(SyncKeyMap newKeys) {
    keys = std::move(newKeys);
    addBounds();
    forgetPair();
    refresh();
}

void SyncTrack::saveKeys() {
    if (fileName.empty() || readFailed || keys.empty()) {
        return;
    }
    const SyncWriteResult result = writeSyncFile(fileName, keys);
    if (!result) {
        std::fprintf(stderr, "could not write back %s: %s\n", fileName.c_str(),
                     result.failure.c_str());
    }
}
