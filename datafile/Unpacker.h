// The RAR 2.0 decompressor: LZ77 over a 1 MiB window with canonical Huffman codes, and the
// multimedia mode that codes prediction errors per channel. Decodes one entry at a time; in a
// solid archive the state carries over from each entry to the next. Standard library only.
#pragma once

#include "datafile/BitInput.h"
#include "datafile/ChannelPredictor.h"
#include "datafile/DecodeTable.h"

#include <cstdint>
#include <vector>

// Format notes: the window is 2^20 bytes, every position taken modulo its size. A table set
// starts with two bits (audio mode, keep previous lengths), in audio mode two more (channels
// - 1), then 19 four-bit lengths of the bit-length code, then the code lengths of the main,
// distance and repeat tables (or of one audio table per channel), coded as differences from
// the previous set with run codes 16 (repeat the previous length), 17 and 18 (runs of zeros).
constexpr std::uint32_t kWindowSize = 1u << 20;
constexpr std::uint32_t kWindowMask = kWindowSize - 1;

class Unpacker {
public:
    // Main table: 256 literals, repeat-last (256), four ring distances (257-260), eight short
    // distances (261-268), table change (269) and 28 length slots (270-297).
    static constexpr std::uint32_t kMainSymbols = 256 + 1 + 4 + 8 + 1 + 28;
    static constexpr std::uint32_t kDistanceSymbols = 48;
    static constexpr std::uint32_t kRepeatSymbols = 28;
    static constexpr std::uint32_t kBitLengthSymbols = 19;
    static constexpr std::uint32_t kAudioSymbols = 257; // 256 error values and table change
    static constexpr std::uint32_t kMaxChannels = 4;
    static constexpr std::uint32_t kLzLengths = kMainSymbols + kDistanceSymbols + kRepeatSymbols;
    static constexpr std::uint32_t kAllLengths = kMaxChannels * kAudioSymbols; // 1028
    static constexpr std::uint32_t kRepeatLast = 256;
    static constexpr std::uint32_t kTableChange = 269;
    static constexpr std::uint32_t kAudioTableChange = 256;
    // The window is flushed once fewer positions than this are free before unflushed bytes;
    // no single symbol produces more.
    static constexpr std::uint32_t kFlushMargin = 270;

    struct Entry {
        std::uint32_t unpackedSize = 0;
        bool continuesSolid = false; // keeps window, tables and audio state of the entry before
        bool wanted = false;         // only the wanted entry's bytes go to the output
    };

    // Decompresses one entry from `source` through `window` (kWindowSize bytes), appending the
    // wanted entry's bytes to `output`. Returns false when the data is damaged: a table that
    // cannot be built, a repeat code at a table's first length, or packed data used up while
    // bytes are still owed. The output then holds what was produced so far.
    bool unpackEntry(std::uint8_t* window, PackedSource& source, const Entry& entry,
                     std::vector<std::uint8_t>* output);

    // Reads a table set at the current input (public so tests can drive the pieces).
    bool readTables();
    void flushWindow();

    bool audioMode() const { return audioMode_; }
    std::uint32_t channels() const { return channels_; }
    const ChannelPredictor& predictor(std::uint32_t channel) const { return predictors_[channel]; }

private:
    void reset();
    void copy(std::uint32_t length, std::uint32_t distance);
    bool decodeLoop();

    // Per-entry inputs.
    std::uint8_t* window_ = nullptr;
    PackedSource* source_ = nullptr;
    std::vector<std::uint8_t>* output_ = nullptr;
    std::uint32_t unpackedSize_ = 0;
    bool damaged_ = false;

    BitInput in_;
    std::uint32_t windowPosition_ = 0;
    std::uint32_t flushPosition_ = 0;
    std::int64_t bytesLeft_ = 0; // 64-bit, so sizes of 2 GiB and more stay positive

    DecodeTable bitLengthTable_;
    DecodeTable mainTable_;
    DecodeTable distanceTable_;
    DecodeTable repeatTable_;
    DecodeTable audioTables_[kMaxChannels];
    std::uint8_t previousLengths_[kAllLengths] = {};

    bool audioMode_ = false;
    std::uint32_t channels_ = 1;
    std::uint32_t currentChannel_ = 0;
    std::int32_t channelDelta_ = 0;
    ChannelPredictor predictors_[kMaxChannels];

    std::uint32_t distanceRing_[4] = {};
    std::uint32_t ringCounter_ = 0;
    std::uint32_t lastDistance_ = 0;
    std::uint32_t lastLength_ = 0;
};
