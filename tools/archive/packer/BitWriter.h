// A bit writer, most significant bit first, as the RAR 2.0 decoder reads its input.
// Standard library only.
#pragma once

#include <cstdint>
#include <vector>

namespace packer {

class BitWriter {
public:
    // Appends the low `count` bits of `value` (count 0..24), highest bit first.
    void put(std::uint32_t value, int count) {
        if (count == 0) {
            return;
        }
        accumulator_ = (accumulator_ << count) | (value & ((1u << count) - 1u));
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            bytes_.push_back(static_cast<std::uint8_t>(accumulator_ >> pending_));
        }
        accumulator_ &= (std::uint64_t{1} << pending_) - 1u;
    }

    // Bits written so far.
    std::uint64_t bitCount() const { return bytes_.size() * 8u + static_cast<unsigned>(pending_); }

    // Pads the last byte with zero bits and hands the bytes over.
    std::vector<std::uint8_t> finish() {
        if (pending_ > 0) {
            put(0, 8 - pending_);
        }
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;
};

} // namespace packer
