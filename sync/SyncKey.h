// One key of a sync track, the ordered map a track keeps them in, and the two sentinel rows
// that bound every track. Plain values: no file, timer or platform access.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

// One key: from `row` on, the track's value is `value`; with `interpolate` set the value slides
// linearly toward the next key's value, otherwise it holds until the next key.
struct SyncKey {
    std::int32_t row = 0;
    std::int32_t value = 0;
    bool interpolate = false;
};

// A track's keys by row, ascending; at most one key per row.
using SyncKeyMap = std::map<std::int32_t, SyncKey>;

// The lowest and highest rows; keys of value 0 on them (interpolate clear) bound every track, so
// every row has a key at or before it. The lowest row also stands for "no row yet".
constexpr std::int32_t kSyncLowerSentinelRow = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kSyncUpperSentinelRow = std::numeric_limits<std::int32_t>::max();

// Truncation toward zero into a 32-bit integer. Values beyond the range saturate and NaN gives 0,
// so a timer or a curve that runs off the range never makes the conversion undefined.
inline std::int32_t truncateToInt32(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= 2147483648.0) {
        return kSyncUpperSentinelRow;
    }
    if (x <= -2147483649.0) {
        return kSyncLowerSentinelRow;
    }
    return static_cast<std::int32_t>(x);
}
