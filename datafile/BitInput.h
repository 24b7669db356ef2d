// The decompressor's bit input: an 8 KiB buffer of packed bytes read most significant bit
// first, refilled from the entry's packed data. Past the end of the data it reads zeros and
// remembers that it ran over. Standard library only.
#pragma once

#include <cstdint>

// Where packed bytes come from (the archive reader, or memory in tests and tools).
class PackedSource {
public:
    // Up to `count` bytes of packed data into `destination`; the number handed over, 0 at the end.
    virtual std::uint32_t readPackedData(std::uint8_t* destination, std::uint32_t count) = 0;

protected:
    ~PackedSource() = default;
};

class BitInput {
public:
    static constexpr std::uint32_t kBufferSize = 8192;
    static constexpr std::uint32_t kKeptOnRefill = 32; // the buffer's tail moved to its start
    static constexpr std::uint32_t kRefillSize = kBufferSize - kKeptOnRefill;
    // Zeros after the buffer, so the three bytes a peek looks at always exist.
    static constexpr std::uint32_t kPadding = 16;

    // Position 0, then up to a whole buffer of packed bytes.
    void start(PackedSource& source);

    // Moves the last 32 bytes to the start (position modulo 32) and reads up to 8160 more.
    void refill(PackedSource& source);

    // The next 16 bits, without consuming them.
    std::uint32_t peek() const {
        const std::uint32_t bits = static_cast<std::uint32_t>(buffer_[position_]) << 16 |
                                   static_cast<std::uint32_t>(buffer_[position_ + 1]) << 8 |
                                   buffer_[position_ + 2];
        return (bits >> (8 - bitOffset_)) & 0xFFFFu;
    }

    void skip(std::uint32_t bits) {
        bitOffset_ += bits;
        position_ += bitOffset_ >> 3;
        bitOffset_ &= 7;
        // The decoder refills long before this; a reader driven further stays in the buffer.
        if (position_ > kBufferSize) {
            position_ = kBufferSize;
            clamped_ = true;
        }
    }

    // The next `bits` bits (1 to 16) as a number, consumed.
    std::uint32_t extra(std::uint32_t bits) {
        const std::uint32_t value = peek() >> (16 - bits);
        skip(bits);
        return value;
    }

    std::uint32_t position() const { return position_; }
    std::uint32_t bitOffset() const { return bitOffset_; }

    // Valid bytes as the format counts them: bytes read + 32 after a refill, the position
    // when a refill read nothing.
    std::uint32_t inputEnd() const { return inputEnd_; }

    // End of the bytes that really came from the packed data.
    std::uint32_t dataEnd() const { return dataEnd_; }

    // True once more bits were consumed than the packed data holds.
    bool overrun() const {
        return clamped_ || position_ > dataEnd_ || (position_ == dataEnd_ && bitOffset_ != 0);
    }

private:
    void zeroTail();

    std::uint8_t buffer_[kBufferSize + kPadding] = {};
    std::uint32_t position_ = 0;
    std::uint32_t bitOffset_ = 0;
    std::uint32_t inputEnd_ = 0;
    std::uint32_t dataEnd_ = 0; // end of the bytes that really came from the packed data
    bool clamped_ = false;
};
