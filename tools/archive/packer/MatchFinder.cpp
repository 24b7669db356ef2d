// Hash chains: head_ holds the latest position of each 3-byte hash, previous_ links every
// position to the one before it with the same hash. A chain is only ever followed within the
// farthest distance, so previous_ needs a slot for the positions of that reach alone: it is a
// ring indexed by position. The hash tables have about as many slots as the buffer has bytes,
// up to a limit, so that small entries set up little.
#include "tools/archive/packer/MatchFinder.h"

#include <algorithm>

namespace packer {

namespace {

constexpr int kMinHashBits = 10;
constexpr int kMaxHashBits = 17;
constexpr int kPairValueBits = 16; // two bytes: at this size the pair table needs no hash

int bitsFor(std::uint32_t size, int most) {
    return std::clamp(static_cast<int>(std::bit_width(size)), kMinHashBits, most);
}

std::uint32_t ringSize(std::uint32_t size, std::uint32_t maxDistance) {
    return std::min(std::bit_ceil(std::max<std::uint32_t>(size, 1)),
                    std::bit_ceil(maxDistance + 1));
}

} // namespace

MatchFinder::MatchFinder(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t maxDistance,
                         int depth)
    : buffer_(buffer), size_(size), maxDistance_(maxDistance), depth_(depth),
      hashBits_(bitsFor(size, kMaxHashBits)), pairBits_(bitsFor(size, kPairValueBits)),
      ringMask_(ringSize(size, maxDistance) - 1), head_(std::size_t{1} << hashBits_, -1),
      previous_(std::size_t{ringMask_} + 1, -1), pairHead_(std::size_t{1} << pairBits_, -1),
      pairAt_(std::size_t{ringMask_} + 1, -1) {}

std::uint32_t MatchFinder::hash3(std::uint32_t p) const {
    const std::uint32_t v =
        (std::uint32_t{buffer_[p]} << 16) | (std::uint32_t{buffer_[p + 1]} << 8) | buffer_[p + 2];
    return (v * 2654435761u) >> (32 - hashBits_);
}

std::uint32_t MatchFinder::pairKey(std::uint32_t p) const {
    const std::uint32_t v = (std::uint32_t{buffer_[p]} << 8) | buffer_[p + 1];
    return pairBits_ == kPairValueBits ? v : (v * 2654435761u) >> (32 - pairBits_);
}

void MatchFinder::insertUpTo(std::uint32_t position) {
    if (position > size_) {
        position = size_;
    }
    for (; inserted_ < position; ++inserted_) {
        const std::uint32_t p = inserted_;
        if (p + 2 <= size_) {
            std::int32_t& head = pairHead_[pairKey(p)];
            pairAt_[p & ringMask_] = head;
            head = static_cast<std::int32_t>(p);
        }
        if (p + 3 <= size_) {
            std::int32_t& head = head_[hash3(p)];
            previous_[p & ringMask_] = head;
            head = static_cast<std::int32_t>(p);
        }
    }
}

Match MatchFinder::longest(std::uint32_t position, std::uint32_t maxLength,
                           std::uint32_t niceLength, int depth) const {
    Match best;
    if (position + 3 > size_) {
        return best;
    }
    // A match ends where the buffer does, whatever length the caller allows.
    maxLength = std::min(maxLength, size_ - position);
    if (maxLength < 3) {
        return best;
    }
    std::int32_t candidate = head_[hash3(position)];
    std::uint32_t bestLength = 2;
    for (int tries = depth != 0 ? depth : depth_; candidate >= 0 && tries > 0; --tries) {
        const std::uint32_t c = static_cast<std::uint32_t>(candidate);
        const std::uint32_t distance = position - c;
        // Beyond the reach the ring slot may belong to a later position: stop before reading it.
        if (distance > maxDistance_) {
            break;
        }
        if (buffer_[c + bestLength] == buffer_[position + bestLength] &&
            buffer_[c] == buffer_[position] && buffer_[c + 1] == buffer_[position + 1]) {
            const std::uint32_t length = matchLength(position, c, maxLength);
            if (length > bestLength) {
                bestLength = length;
                best = {length, distance};
                if (length >= niceLength || length == maxLength) {
                    break;
                }
            }
        }
        candidate = previous_[c & ringMask_];
    }
    return best;
}

std::uint32_t MatchFinder::pairDistance(std::uint32_t position) const {
    if (position + 2 > size_) {
        return 0;
    }
    // The pair table's current entry may be this very position once it is entered.
    std::int32_t at = pairHead_[pairKey(position)];
    if (at >= 0 && static_cast<std::uint32_t>(at) >= position) {
        at = pairAt_[position & ringMask_];
    }
    if (at < 0) {
        return 0;
    }
    const std::uint32_t a = static_cast<std::uint32_t>(at);
    // A smaller pair table is a hash: another pair may share the slot.
    const bool same = buffer_[a] == buffer_[position] && buffer_[a + 1] == buffer_[position + 1];
    return same ? position - a : 0;
}

} // namespace packer
