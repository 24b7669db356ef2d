// The sync registry: track lookup by name and group, and the once-a-frame time update.
#include "sync/Sync.h"

#include "audio/SyncTimer.h"

#include <tuple>
#include <utility>

Sync::Sync(std::string pattern, SyncTimer* timer) : pattern(std::move(pattern)) {
    position.timer = timer;
}

Sync::~Sync() = default;

SyncTrack& Sync::getTrack(std::string group, std::string name) {
    const auto [first, last] = tracks.equal_range(name);
    for (auto it = first; it != last; ++it) {
        if (it->second.getGroup() == group) {
            return it->second;
        }
    }
    // A multimap inserts after the tracks already stored under the same name.
    const auto inserted = tracks.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                                         std::forward_as_tuple(&position, group, name));
    SyncTrack& track = inserted->second;
    track.loadKeys(pattern);
    return track;
}

void Sync::update() {
    if (!position.timer) {
        return;
    }
    const float t = position.timer->getRow();
    position.time = t;
    position.row = truncateToInt32(t);
}

void Sync::idle() {}

bool Sync::isReady() {
    return true;
}

void Sync::setOption(std::int32_t) {}
