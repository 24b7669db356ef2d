// Hash chains: head_ holds the latest position of each 3-byte hash, previous_ links every
// position to the one before it with the same hash.
#include "tools/archive/packer/MatchFinder.h"

namespace packer {

MatchFinder::MatchFinder(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t maxDistance,
                         int depth)
    : buffer_(buffer), size_(size), maxDistance_(maxDistance), depth_(depth),
      head_(std::size_t{1} << kHashBits, -1), previous_(size, -1), pairHead_(1u << 16, -1),
      pairAt_(size, -1) {}

std::uint32_t MatchFinder::hash3(std::uint32_t p) const {
    const std::uint32_t v =
        (std::uint32_t{buffer_[p]} << 16) | (std::uint32_t{buffer_[p + 1]} << 8) | buffer_[p + 2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

void MatchFinder::insertUpTo(std::uint32_t position) {
    if (position > size_) {
        position = size_;
    }
    for (; inserted_ < position; ++inserted_) {
        const std::uint32_t p = inserted_;
        if (p + 2 <= size_) {
            const std::uint32_t pair = (std::uint32_t{buffer_[p]} << 8) | buffer_[p + 1];
            pairAt_[p] = pairHead_[pair];
            pairHead_[pair] = static_cast<std::int32_t>(p);
        }
        if (p + 3 <= size_) {
            std::int32_t& head = head_[hash3(p)];
            previous_[p] = head;
            head = static_cast<std::int32_t>(p);
        }
    }
}

Match MatchFinder::longest(std::uint32_t position, std::uint32_t maxLength,
                           std::uint32_t niceLength, int depth) const {
    Match best;
    if (maxLength < 3 || position + 3 > size_) {
        return best;
    }
    std::int32_t candidate = head_[hash3(position)];
    std::uint32_t bestLength = 2;
    for (int tries = depth != 0 ? depth : depth_; candidate >= 0 && tries > 0; --tries) {
        const std::uint32_t c = static_cast<std::uint32_t>(candidate);
        const std::uint32_t distance = position - c;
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
        candidate = previous_[c];
    }
    return best;
}

std::uint32_t MatchFinder::pairDistance(std::uint32_t position) const {
    if (position + 2 > size_) {
        return 0;
    }
    const std::uint32_t pair = (std::uint32_t{buffer_[position]} << 8) | buffer_[position + 1];
    // The pair table's current entry may be this very position once it is entered.
    std::int32_t at = pairHead_[pair];
    if (at >= 0 && static_cast<std::uint32_t>(at) >= position) {
        at = pairAt_[position];
    }
    return at >= 0 ? position - static_cast<std::uint32_t>(at) : 0;
}

} // namespace packer
