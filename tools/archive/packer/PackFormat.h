// What the packer adds to the compressed stream's format (datafile/StreamFormat.h, shared
// with the decoder): the farthest distance it codes and the search for a value's slot.
// Standard library only.
#pragma once

#include "datafile/StreamFormat.h"

#include <cstdint>

namespace packer {

constexpr std::uint32_t kMaxDistance = kWindowSize - 1;

// The slot whose range holds `value` (value below base[N-1] + 2^bits[N-1]).
template <int N> int slotOf(const SlotTable<N>& t, std::uint32_t value) {
    int lo = 0;
    int hi = N - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (t.base[mid] <= value) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

} // namespace packer
