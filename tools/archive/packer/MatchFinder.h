// Hash-chain match finder over one buffer (the history the decoder's window holds, then the
// entry being packed). Its tables grow with the buffer up to the window's reach and no further,
// so packing a large entry costs a fixed few MiB here. Standard library only.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace packer {

struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

class MatchFinder {
public:
    // `depth`: how many earlier positions with the same 3-byte hash are tried per search.
    MatchFinder(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t maxDistance,
                int depth);

    // Enters every position below `position` that is not entered yet.
    void insertUpTo(std::uint32_t position);

    // The longest match of at least 3 bytes for `position` (all earlier positions entered),
    // at most `maxLength` long and never past the buffer's end; the nearest of equally long ones.
    // Length 0 when none.
    // `depth` overrides the finder's own depth when not 0.
    Match longest(std::uint32_t position, std::uint32_t maxLength, std::uint32_t niceLength,
                  int depth = 0) const;

    // Distance to the previous occurrence of the two bytes at `position`, 0 when none.
    std::uint32_t pairDistance(std::uint32_t position) const;

    // Bytes that agree at `a` and `b` (b < a), at most `maxLength`.
    std::uint32_t matchLength(std::uint32_t a, std::uint32_t b, std::uint32_t maxLength) const {
        std::uint32_t n = 0;
        while (std::endian::native == std::endian::little && n + 8 <= maxLength) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, buffer_ + a + n, 8);
            std::memcpy(&y, buffer_ + b + n, 8);
            if (x != y) {
                return n + static_cast<std::uint32_t>(std::countr_zero(x ^ y) / 8);
            }
            n += 8;
        }
        while (n < maxLength && buffer_[a + n] == buffer_[b + n]) {
            ++n;
        }
        return n;
    }

private:
    std::uint32_t hash3(std::uint32_t position) const;
    std::uint32_t pairKey(std::uint32_t position) const;

    const std::uint8_t* buffer_;
    std::uint32_t size_;
    std::uint32_t maxDistance_;
    int depth_;
    int hashBits_;
    int pairBits_;
    std::uint32_t ringMask_; // chains are kept for the last ringMask_ + 1 positions only
    std::uint32_t inserted_ = 0;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> previous_; // by position & ringMask_
    std::vector<std::int32_t> pairHead_;
    std::vector<std::int32_t> pairAt_; // the pair table's entry before a position was entered
};

} // namespace packer
