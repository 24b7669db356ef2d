// The RAR 2.0 decompressor: LZ77 over a 1 MiB window with canonical Huffman codes, and the
// multimedia mode that codes prediction errors per channel. Decodes one entry at a time; in a
// solid archive the state carries over from each entry to the next. Standard library only.
#pragma once

#include "datafile/BitInput.h"
#include "datafile/ChannelPredictor.h"
#include "datafile/DecodeTable.h"
#include "datafile/EntrySink.h"
#include "datafile/StreamFormat.h"

#include <cstdint>

// Why a stream is damaged (the unpacker's failure()).
inline constexpr const char* kUnpackDataEnded = "packed data ended before the entry did";
inline constexpr const char* kUnpackRepeatFirst = "length repeat at a table's first position";

class Unpacker {
public:
    // The window is flushed once fewer positions than this are free before unflushed bytes;
    // no single symbol produces more.
    static constexpr std::uint32_t kFlushMargin = 270;

    struct Entry {
        std::uint32_t unpackedSize = 0;
        bool continuesSolid = false; // keeps window, tables and audio state of the entry before
    };

    // Decompresses one entry from `source` through `window` (kWindowSize bytes), handing its
    // bytes to `output` (null: the entry is only decoded, for the entries after it in a solid
    // stream). Returns false when the data is damaged (failure() says why): a repeat code at a
    // table's first length, or packed data used up while bytes are still owed; or when the
    // output refused bytes (its own reason). The output then holds what was produced so far.
    bool unpackEntry(std::uint8_t* window, PackedSource& source, const Entry& entry,
                     EntrySink* output);

    // What a table set leaves in the previous lengths past its own lengths: the older values
    // (what other RAR readers do, the default), or zeros. The second rule is there so tests
    // can show that the packer's streams decode the same under both.
    enum class UnsetLengths { KeepOlder, Zero };
    void setUnsetLengths(UnsetLengths rule) { unsetLengths_ = rule; }

    // Why the last entry or table set was found damaged; null when it was not.
    const char* failure() const { return failure_; }

    // The window given to the next entry holds only zeros (as a fresh calloc does), so a fresh
    // start need not clear it.
    void windowIsZero() { dirtyEnd_ = 0; }

    // Reads a table set at the current input (public so tests can drive the pieces).
    bool readTables();
    void flushWindow();

    bool audioMode() const { return audioMode_; }
    std::uint32_t channels() const { return channels_; }
    const ChannelPredictor& predictor(std::uint32_t channel) const { return predictors_[channel]; }

private:
    bool fail(const char* reason);
    void reset();
    enum class Step { Continue, TableChange };
    bool decodeLoop();
    bool runMayGoOn(std::uint32_t windowPosition) const;
    Step decodeAudioRun(std::uint8_t* __restrict window);
    Step decodeLzRun(std::uint8_t* __restrict window);
    static std::uint32_t copyMatch(std::uint8_t* __restrict window, std::uint32_t to,
                                   std::uint32_t length, std::uint32_t distance);
    bool putOutput(std::uint32_t from, std::uint32_t count);

    // Per-entry inputs.
    std::uint8_t* window_ = nullptr;
    PackedSource* source_ = nullptr;
    EntrySink* output_ = nullptr;
    std::uint64_t produced_ = 0; // bytes handed to the output
    bool outputFailed_ = false;
    std::uint32_t unpackedSize_ = 0;
    const char* failure_ = nullptr;
    UnsetLengths unsetLengths_ = UnsetLengths::KeepOlder;

    BitInput in_;
    std::uint32_t windowPosition_ = 0;
    std::uint32_t flushPosition_ = 0;
    std::uint32_t dirtyEnd_ = kWindowSize; // the window may hold non-zero bytes below this
    std::int64_t bytesLeft_ = 0;           // 64-bit, so sizes of 2 GiB and more stay positive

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
