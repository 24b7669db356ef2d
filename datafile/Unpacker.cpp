// Decoding one RAR 2.0 entry: table sets, LZ symbols, audio symbols and window flushes.
#include "datafile/Unpacker.h"

#include <algorithm>
#include <cstring>

namespace {

// Refill points of the input: before each symbol of the main loop, at the start of a table
// set, and before each code-length symbol of a table set.
constexpr std::uint32_t kRefillBeforeSymbol = 8162;
constexpr std::uint32_t kRefillBeforeTables = 8167;
constexpr std::uint32_t kRefillBeforeLength = 8187;
// The end of an entry peeks at one more symbol when at least this many input bytes remain.
constexpr std::uint32_t kTrailingSymbolBytes = 5;

} // namespace

bool Unpacker::fail(const char* reason) {
    failure_ = reason;
    return false;
}

void Unpacker::reset() {
    currentChannel_ = 0;
    channelDelta_ = 0;
    for (ChannelPredictor& p : predictors_) {
        p = ChannelPredictor{};
    }
    std::memset(distanceRing_, 0, sizeof distanceRing_);
    ringCounter_ = 0;
    lastDistance_ = 0;
    lastLength_ = 0;
    std::memset(previousLengths_, 0, sizeof previousLengths_);
    windowPosition_ = 0;
    flushPosition_ = 0;
    std::memset(window_, 0, dirtyEnd_);
    dirtyEnd_ = 0;
    audioMode_ = false;
    channels_ = 1;
    bitLengthTable_ = DecodeTable{};
    mainTable_ = DecodeTable{};
    distanceTable_ = DecodeTable{};
    repeatTable_ = DecodeTable{};
    for (DecodeTable& t : audioTables_) {
        t = DecodeTable{};
    }
}

bool Unpacker::unpackEntry(std::uint8_t* window, PackedSource& source, const Entry& entry,
                           EntrySink* output) {
    window_ = window;
    source_ = &source;
    output_ = output;
    produced_ = 0;
    outputFailed_ = false;
    unpackedSize_ = entry.unpackedSize;
    failure_ = nullptr;

    if (!entry.continuesSolid) {
        reset();
    }
    // Nothing of an earlier entry is flushed into this one's output, even when that entry
    // ended damaged before its last flush.
    windowPosition_ &= kWindowMask;
    flushPosition_ = windowPosition_;
    in_.start(source);
    if (!entry.continuesSolid && !readTables()) {
        return false;
    }
    bytesLeft_ = static_cast<std::int64_t>(entry.unpackedSize) - 1;
    if (!decodeLoop() || outputFailed_) {
        return false;
    }

    // A solid archive's next entry starts with the tables that follow this entry's last symbol.
    // What follows may also be padding of an encrypted entry, so a table set that cannot be
    // built here does not spoil this entry (a next entry decoding with it fails its CRC).
    if (in_.inputEnd() >= in_.position() + kTrailingSymbolBytes) {
        if (audioMode_) {
            if (decodeSymbol(in_, audioTables_[currentChannel_]) == kAudioTableChange) {
                readTables();
            }
        } else if (decodeSymbol(in_, mainTable_) == kSymbolTableChange) {
            readTables();
        }
        failure_ = nullptr;
    }
    flushWindow();
    return !outputFailed_;
}

bool Unpacker::decodeLoop() {
    while (bytesLeft_ >= 0) {
        windowPosition_ &= kWindowMask;
        if (in_.position() > kRefillBeforeSymbol) {
            in_.refill(*source_);
        }
        // Bits beyond the packed data: the entry can never be completed.
        if (in_.overrun()) {
            return fail(kUnpackDataEnded);
        }
        if (((flushPosition_ - windowPosition_) & kWindowMask) < kFlushMargin &&
            flushPosition_ != windowPosition_) {
            flushWindow();
        }
        const std::uint32_t runStart = windowPosition_;
        const Step step = audioMode_ ? decodeAudioRun(window_) : decodeLzRun(window_);
        // A run ends before it could go all the way round the window.
        dirtyEnd_ = windowPosition_ < runStart ? kWindowSize : std::max(dirtyEnd_, windowPosition_);
        if (step == Step::TableChange && !readTables()) {
            return false;
        }
    }
    return true;
}

// How many more symbols may be decoded before the checks of the loop above are due: while the
// input needs no refill and has not run past its data, and the window has room before the
// unflushed bytes. Each run decodes symbols while that holds.
bool Unpacker::runMayGoOn(std::uint32_t windowPosition) const {
    return in_.position() <= kRefillBeforeSymbol && in_.position() < in_.dataEnd() &&
           (((flushPosition_ - windowPosition) & kWindowMask) >= kFlushMargin ||
            flushPosition_ == windowPosition);
}

// The window is only written through `window`, never read or written through the members, so
// the compiler may keep the decoder's state in registers across the window's stores.
Unpacker::Step Unpacker::decodeAudioRun(std::uint8_t* __restrict window) {
    std::uint32_t position = windowPosition_;
    std::int64_t left = bytesLeft_;
    Step step = Step::Continue;
    do {
        const std::uint32_t s = decodeSymbol(in_, audioTables_[currentChannel_]);
        if (s == kAudioTableChange) {
            step = Step::TableChange;
            break;
        }
        window[position] = predictAudio(predictors_[currentChannel_], channelDelta_, s);
        position = (position + 1) & kWindowMask;
        if (++currentChannel_ == channels_) {
            currentChannel_ = 0;
        }
        --left;
    } while (left >= 0 && runMayGoOn(position));
    windowPosition_ = position;
    bytesLeft_ = left;
    return step;
}

Unpacker::Step Unpacker::decodeLzRun(std::uint8_t* __restrict window) {
    std::uint32_t position = windowPosition_;
    std::int64_t left = bytesLeft_;
    Step step = Step::Continue;
    do {
        const std::uint32_t s = decodeSymbol(in_, mainTable_);
        std::uint32_t length = 0;
        std::uint32_t distance = 0;
        if (s < 256) {
            window[position] = static_cast<std::uint8_t>(s);
            position = (position + 1) & kWindowMask;
            --left;
            continue;
        }
        if (s == kSymbolRepeatLast) {
            length = lastLength_;
            distance = lastDistance_;
        } else if (s < kSymbolShortFirst) {
            distance = distanceRing_[(ringCounter_ - (s - 256)) & 3];
            const std::uint32_t r = decodeSymbol(in_, repeatTable_);
            length = kLengthSlots.base[r] + 2 + in_.extra(kLengthSlots.bits[r]) +
                     repeatLengthBonus(distance);
        } else if (s < kSymbolTableChange) {
            const std::uint32_t i = s - kSymbolShortFirst;
            length = 2;
            distance = kShortSlots.base[i] + 1 + in_.extra(kShortSlots.bits[i]);
        } else if (s == kSymbolTableChange) {
            step = Step::TableChange;
            break;
        } else {
            const std::uint32_t i = s - kSymbolLengthFirst;
            length = kLengthSlots.base[i] + 3 + in_.extra(kLengthSlots.bits[i]);
            const std::uint32_t d = decodeSymbol(in_, distanceTable_);
            distance = kDistanceSlots.base[d] + 1 + in_.extra(kDistanceSlots.bits[d]);
            length += matchLengthBonus(distance);
        }
        lastLength_ = length;
        lastDistance_ = distance;
        distanceRing_[ringCounter_ & 3] = distance;
        ringCounter_ += 1;
        left -= length;
        position = copyMatch(window, position, length, distance);
    } while (left >= 0 && runMayGoOn(position));
    windowPosition_ = position;
    bytesLeft_ = left;
    return step;
}

// Copies `length` bytes from `distance` back, one at a time where the two ranges overlap (so a
// distance shorter than the length repeats the pattern); returns the position after them.
std::uint32_t Unpacker::copyMatch(std::uint8_t* __restrict window, std::uint32_t to,
                                  std::uint32_t length, std::uint32_t distance) {
    std::uint32_t from = (to - distance) & kWindowMask;
    // Neither end wraps and the two ranges do not overlap: one block copy.
    if (distance >= length && distance <= kWindowSize - length && to + length <= kWindowSize &&
        from + length <= kWindowSize) {
        std::memcpy(window + to, window + from, length);
        return (to + length) & kWindowMask;
    }
    // Close overlaps that do not wrap: byte by byte, without the masks.
    if (to + length <= kWindowSize && from + length <= kWindowSize && from < to) {
        for (std::uint32_t i = 0; i < length; ++i) {
            window[to + i] = window[from + i];
        }
        return (to + length) & kWindowMask;
    }
    while (length-- > 0) {
        window[to] = window[from];
        to = (to + 1) & kWindowMask;
        from = (from + 1) & kWindowMask;
    }
    return to;
}

bool Unpacker::readTables() {
    if (in_.position() > kRefillBeforeTables) {
        in_.refill(*source_);
    }
    const std::uint32_t header = in_.peek();
    audioMode_ = (header & kTableAudioBit) != 0;
    if ((header & kTableKeepBit) == 0) {
        std::memset(previousLengths_, 0, sizeof previousLengths_);
    }
    in_.skip(2);

    std::uint32_t n = kLzLengths;
    if (audioMode_) {
        channels_ = ((header >> 12) & 3u) + 1;
        if (currentChannel_ >= channels_) {
            currentChannel_ = 0;
        }
        in_.skip(2);
        n = channels_ * kAudioSymbols;
    }

    std::uint8_t bitLengths[kBitLengthSymbols];
    for (std::uint8_t& l : bitLengths) {
        l = static_cast<std::uint8_t>(in_.peek() >> 12);
        in_.skip(4);
    }
    bitLengthTable_.build(bitLengths, kBitLengthSymbols);

    std::uint8_t lengths[kAllLengths] = {};
    for (std::uint32_t i = 0; i < n;) {
        if (in_.position() > kRefillBeforeLength) {
            in_.refill(*source_);
        }
        const std::uint32_t s = decodeSymbol(in_, bitLengthTable_);
        if (s < kRunPrevious) {
            lengths[i] = static_cast<std::uint8_t>((s + previousLengths_[i]) & 0x0Fu);
            ++i;
        } else if (s == kRunPrevious) {
            // Repeat the previous length: at the first length there is none.
            if (i == 0) {
                return fail(kUnpackRepeatFirst);
            }
            std::uint32_t k = in_.extra(2) + kRunPreviousMin;
            for (; k > 0 && i < n; --k, ++i) {
                lengths[i] = lengths[i - 1];
            }
        } else {
            std::uint32_t k;
            if (s == kRunZerosShort) {
                k = in_.extra(3) + kRunZerosShortMin;
            } else {
                k = in_.extra(7) + kRunZerosLongMin;
            }
            for (; k > 0 && i < n; --k, ++i) {
                lengths[i] = 0;
            }
        }
    }

    if (audioMode_) {
        for (std::uint32_t c = 0; c < channels_; ++c) {
            audioTables_[c].build(lengths + c * kAudioSymbols, kAudioSymbols);
        }
    } else {
        mainTable_.build(lengths, kMainSymbols);
        distanceTable_.build(lengths + kMainSymbols, kDistanceSymbols);
        repeatTable_.build(lengths + kMainSymbols + kDistanceSymbols, kRepeatSymbols);
    }
    // The lengths past this set's n keep their older values, as other RAR readers keep them
    // (a one-channel audio set leaves those of an LZ set's tables from 257 on).
    std::memcpy(previousLengths_, lengths, n);
    if (unsetLengths_ == UnsetLengths::Zero) {
        std::memset(previousLengths_ + n, 0, sizeof previousLengths_ - n);
    }
    return true;
}

void Unpacker::flushWindow() {
    windowPosition_ &= kWindowMask;
    if (output_ != nullptr && flushPosition_ != windowPosition_) {
        const std::uint32_t count = (windowPosition_ - flushPosition_) & kWindowMask;
        if (produced_ + count > unpackedSize_) {
            bytesLeft_ = -1;
        } else if (!putOutput(flushPosition_, count)) {
            bytesLeft_ = -1;
            outputFailed_ = true;
            failure_ = output_->failure();
        } else {
            produced_ += count;
        }
    }
    flushPosition_ = windowPosition_;
}

bool Unpacker::putOutput(std::uint32_t from, std::uint32_t count) {
    const std::uint32_t first = std::min(count, kWindowSize - from);
    return output_->put(window_ + from, first) &&
           (first == count || output_->put(window_, count - first));
}
