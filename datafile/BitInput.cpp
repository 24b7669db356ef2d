// Refilling the bit input.
#include "datafile/BitInput.h"

#include <cstring>

void BitInput::start(PackedSource& source) {
    position_ = 0;
    bitOffset_ = 0;
    clamped_ = false;
    const std::uint32_t count = source.readPackedData(buffer_, kBufferSize);
    inputEnd_ = count;
    dataEnd_ = count;
    zeroTail();
}

void BitInput::refill(PackedSource& source) {
    std::memmove(buffer_, buffer_ + kRefillSize, kKeptOnRefill);
    // The mask names the same byte only when the position was already in the last 32: 8170 becomes
    // 10.
    position_ &= kKeptOnRefill - 1;
    const std::uint32_t count = source.readPackedData(buffer_ + kKeptOnRefill, kRefillSize);
    if (count > 0) {
        inputEnd_ = count + kKeptOnRefill;
        dataEnd_ = count + kKeptOnRefill;
    } else {
        inputEnd_ = position_;
        // The real end moves down with the kept bytes, 8190 to 30, so overrun() still holds.
        dataEnd_ = dataEnd_ > kRefillSize ? dataEnd_ - kRefillSize : 0;
    }
    zeroTail();
}

// Stops peek() from returning stale bytes of an earlier fill.
void BitInput::zeroTail() {
    std::memset(buffer_ + dataEnd_, 0, sizeof buffer_ - dataEnd_);
}
