// The compressor. One entry is cut into blocks of about kBlockBytes input bytes. Each block is
// parsed into LZ codes and also run through the audio predictors with the channel count (1 to
// 4) that suits its first bytes best; the cheaper by estimated size wins. Blocks of the same mode
// are gathered into a segment that shares one table set as long as that codes smaller than starting
// new tables; a segment's tables are built from its own symbol counts when it closes, then its
// codes are written.
#include "tools/archive/packer/StreamEncoder.h"

#include "tools/archive/packer/BitWriter.h"
#include "tools/archive/packer/HuffmanCode.h"
#include "tools/archive/packer/MatchFinder.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <optional>

namespace packer {

namespace {

constexpr std::size_t kBlockBytes = 16 * 1024;
constexpr std::size_t kAudioSampleBytes = 4 * 1024; // bytes tried with each channel count
constexpr std::uint32_t kMaxMatchLength = 257;      // fits both the repeat and the new-match codes
constexpr std::uint32_t kLiteralBitsGuess = 6;      // what a literal is taken to cost in the parse
constexpr std::uint32_t kShortMatchMaxDistance = 64;
constexpr std::uint32_t kFarLength3 =
    0x800; // length-3 matches further away cost more than they save
// Zero bytes after the last code: extractors that look ahead by up to 16 bits while decoding
// the last symbol find them there; too few for the reader to decode a symbol after the entry.
constexpr std::size_t kTrailingBytes = 2;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max() / 4;

// Offsets of the LZ tables inside a table set.
constexpr int kMainOffset = 0;
constexpr int kDistanceOffset = kMainSymbols;
constexpr int kRepeatOffset = kMainSymbols + kDistanceSymbols;

using Counts = std::array<std::uint32_t, kAllLengths>;

// One code to write: a symbol of the table set (its index in the set) and extra bits after it.
struct Item {
    std::uint16_t symbol;
    std::uint8_t extraBits;
    std::uint32_t extra;
};

struct SubTable {
    int offset;
    int size;
};

int subTables(const TableMode& mode, SubTable* out) {
    if (!mode.audio) {
        out[0] = {kMainOffset, kMainSymbols};
        out[1] = {kDistanceOffset, kDistanceSymbols};
        out[2] = {kRepeatOffset, kRepeatSymbols};
        return 3;
    }
    for (int c = 0; c < mode.channels; ++c) {
        out[c] = {c * kAudioSymbols, kAudioSymbols};
    }
    return mode.channels;
}

bool sameMode(const TableMode& a, const TableMode& b) {
    return a.audio == b.audio && (!a.audio || a.channels == b.channels);
}

// Every table gets the table-change code, so a new set can follow anywhere, and every audio
// table a coded error, so the decoder always has a harmless code to read after an entry.
Counts withRequiredSymbols(const TableMode& mode, const Counts& counts) {
    Counts c = counts;
    if (!mode.audio) {
        c[kSymbolTableChange] = std::max<std::uint32_t>(c[kSymbolTableChange], 1);
        bool anyData = false;
        for (int s = 0; s < kMainSymbols; ++s) {
            anyData = anyData || (s != kSymbolTableChange && c[s] != 0);
        }
        if (!anyData) {
            c[0] = 1;
        }
        return c;
    }
    for (int ch = 0; ch < mode.channels; ++ch) {
        std::uint32_t* t = c.data() + ch * kAudioSymbols;
        t[kAudioTableChange] = std::max<std::uint32_t>(t[kAudioTableChange], 1);
        bool anyData = false;
        for (int s = 0; s < kLiteralCount; ++s) {
            anyData = anyData || t[s] != 0;
        }
        if (!anyData) {
            t[0] = 1;
        }
    }
    return c;
}

TableLengths buildLengths(const TableMode& mode, const Counts& counts) {
    const Counts c = withRequiredSymbols(mode, counts);
    TableLengths lengths{};
    SubTable tables[kMaxChannels];
    const int n = subTables(mode, tables);
    for (int i = 0; i < n; ++i) {
        const std::vector<std::uint8_t> l =
            buildCodeLengths(c.data() + tables[i].offset, tables[i].size, kMaxCodeLength);
        std::copy(l.begin(), l.end(), lengths.begin() + tables[i].offset);
    }
    return lengths;
}

std::array<std::uint16_t, kAllLengths> buildCodes(const TableMode& mode,
                                                  const TableLengths& lengths) {
    std::array<std::uint16_t, kAllLengths> codes{};
    SubTable tables[kMaxChannels];
    const int n = subTables(mode, tables);
    for (int i = 0; i < n; ++i) {
        const std::vector<std::uint16_t> c =
            canonicalCodes(lengths.data() + tables[i].offset, tables[i].size);
        std::copy(c.begin(), c.end(), codes.begin() + tables[i].offset);
    }
    return codes;
}

// Estimated bits of coding `counts` with a table set of their own (tables included).
std::uint64_t estimateBits(const TableMode& mode, const Counts& counts) {
    static const TableLengths zeros{};
    const TableLengths lengths = buildLengths(mode, counts);
    return codedBits(counts.data(), lengths.data(), mode.size()) +
           tableSetBits(mode, lengths, zeros);
}

// Bits of `counts` under existing lengths; kNever when a used symbol has no code.
std::uint64_t bitsUnder(const TableMode& mode, const Counts& counts, const TableLengths& lengths) {
    std::uint64_t bits = 0;
    for (int s = 0; s < mode.size(); ++s) {
        if (counts[s] != 0) {
            if (lengths[s] == 0) {
                return kNever;
            }
            bits += static_cast<std::uint64_t>(counts[s]) * lengths[s];
        }
    }
    return bits;
}

// The prediction the decoder's predictor makes for its next byte (predictAudio's first two
// steps, without changing the predictor).
std::int32_t nextPrediction(const ChannelPredictor& v, std::int32_t channelDelta) {
    const std::int32_t d1 = v.lastDelta;
    const std::int32_t d2 = v.lastDelta - v.D1;
    const std::int32_t d3 = v.D2;
    const std::int32_t d4 = v.D3;
    const std::int32_t sum =
        8 * v.lastValue + v.K1 * d1 + v.K2 * d2 + v.K3 * d3 + v.K4 * d4 + v.K5 * channelDelta;
    return (sum >> 3) & 0xFF;
}

// The coded error that makes the predictor produce `byte`; advances the predictor as the
// decoder will.
std::uint32_t codeAudioByte(ChannelPredictor& v, std::int32_t& channelDelta, std::uint8_t byte) {
    const std::uint32_t s =
        static_cast<std::uint32_t>(nextPrediction(v, channelDelta) - byte) & 0xFFu;
    [[maybe_unused]] const std::uint8_t produced = predictAudio(v, channelDelta, s);
    assert(produced == byte);
    return s;
}

enum class Kind { None, Last, Repeat, Short, New };

struct Candidate {
    Kind kind = Kind::None;
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
    int repeatIndex = 0; // 1..4 for Repeat
    std::int32_t gain = 0;
};

struct Block {
    TableMode mode;
    Counts counts{};
    std::vector<Item> items;
    int channelBefore = 0; // the decoder's current channel before the block
    std::size_t end = 0;
    std::uint64_t lzCount = 0;
};

struct Segment {
    bool open = false;
    bool fixedTables = false; // codes with the tables already in use; writes no tables
    TableMode mode;
    Counts counts{};
    std::vector<Item> items;
    int channelBefore = 0;
    std::uint64_t ownBits = 0; // estimate with tables of its own
};

class EntryEncoder {
public:
    EntryEncoder(const LevelSettings& settings, StreamState& state, EncodeStats& stats,
                 const std::uint8_t* data, std::size_t size, bool continuing)
        : settings_(settings), state_(state), stats_(stats), continuing_(continuing) {
        buffer_.reserve(state.history.size() + size);
        buffer_.insert(buffer_.end(), state.history.begin(), state.history.end());
        buffer_.insert(buffer_.end(), data, data + size);
        start_ = state.history.size();
        finder_.emplace(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), kMaxDistance,
                        settings.chainDepth);
        if (continuing_) {
            codes_ = buildCodes(state_.mode, state_.lengths);
            segment_.open = true;
            segment_.fixedTables = true;
            segment_.mode = state_.mode;
        }
    }

    std::vector<std::uint8_t> run(bool forCipher, bool allowAudio,
                                  const std::function<void(std::size_t)>& progress) {
        std::size_t pos = start_;
        const std::size_t end = buffer_.size();
        while (pos < end) {
            const std::size_t target = std::min(end, pos + kBlockBytes);
            Block block = chooseBlock(pos, target, allowAudio);
            pos = block.end;
            addBlock(std::move(block));
            if (progress) {
                progress(pos - start_);
            }
        }
        closeSegment();
        const bool anyCode = end > start_ || continuing_;
        if (forCipher && anyCode) {
            writeHarmlessCode();
        }
        keepHistory();
        std::vector<std::uint8_t> bytes = out_.finish();
        if (anyCode) {
            bytes.resize(bytes.size() + kTrailingBytes, 0);
        }
        return bytes;
    }

private:
    // --- LZ parse ---------------------------------------------------------------------

    std::uint32_t ringDistance(int k) const { return state_.ring[(state_.ringCounter - k) & 3]; }

    static std::int32_t costOf(const Candidate& c) {
        switch (c.kind) {
        case Kind::Last:
            return 6;
        case Kind::Repeat: {
            const std::uint32_t v = c.length - 2 - repeatLengthBonus(c.distance);
            return 11 + kLengthSlots.bits[slotOf(kLengthSlots, v)];
        }
        case Kind::Short:
            return 7 + kShortSlots.bits[slotOf(kShortSlots, c.distance - 1)];
        case Kind::New: {
            const std::uint32_t v = c.length - 3 - matchLengthBonus(c.distance);
            return 12 + kLengthSlots.bits[slotOf(kLengthSlots, v)] +
                   kDistanceSlots.bits[slotOf(kDistanceSlots, c.distance - 1)];
        }
        case Kind::None:
            break;
        }
        return 0;
    }

    void consider(Candidate& best, Candidate c) const {
        c.gain = static_cast<std::int32_t>(c.length * kLiteralBitsGuess) - costOf(c);
        if (c.gain > 0 && (best.kind == Kind::None || c.gain > best.gain)) {
            best = c;
        }
    }

    Candidate bestAt(std::size_t pos, std::size_t end, int depth = 0) {
        Candidate best;
        const std::uint32_t maxLength =
            static_cast<std::uint32_t>(std::min<std::size_t>(kMaxMatchLength, end - pos));
        if (maxLength < 2) {
            return best;
        }
        finder_->insertUpTo(static_cast<std::uint32_t>(pos));
        const std::uint32_t p = static_cast<std::uint32_t>(pos);
        for (int k = 1; k <= 4; ++k) {
            const std::uint32_t d = ringDistance(k);
            if (d == 0 || d > pos) {
                continue;
            }
            const std::uint32_t length = finder_->matchLength(p, p - d, maxLength);
            if (d == state_.lastDistance && state_.lastLength >= 2 && length >= state_.lastLength) {
                consider(best, {Kind::Last, state_.lastLength, d, 0, 0});
            }
            if (length >= 2 + repeatLengthBonus(d)) {
                consider(best, {Kind::Repeat, length, d, k, 0});
            }
        }
        const Match m = finder_->longest(p, maxLength, settings_.niceLength, depth);
        if (m.length >= 3 + matchLengthBonus(m.distance) &&
            !(m.length == 3 && m.distance > kFarLength3)) {
            consider(best, {Kind::New, m.length, m.distance, 0, 0});
        }
        if (best.kind == Kind::None || best.length < 3) {
            const std::uint32_t d = finder_->pairDistance(p);
            if (d != 0 && d <= kShortMatchMaxDistance) {
                consider(best, {Kind::Short, 2, d, 0, 0});
            }
        }
        return best;
    }

    void pushCopy(std::uint32_t length, std::uint32_t distance) {
        state_.lastLength = length;
        state_.lastDistance = distance;
        state_.ring[state_.ringCounter & 3] = distance;
        ++state_.ringCounter;
    }

    void emitCandidate(Block& b, const Candidate& c) {
        switch (c.kind) {
        case Kind::Last:
            add(b, kMainOffset + kSymbolRepeatLast, 0, 0);
            break;
        case Kind::Repeat: {
            const std::uint32_t v = c.length - 2 - repeatLengthBonus(c.distance);
            const int slot = slotOf(kLengthSlots, v);
            add(b, kMainOffset + kSymbolRepeatFirst + c.repeatIndex - 1, 0, 0);
            add(b, kRepeatOffset + slot, kLengthSlots.bits[slot], v - kLengthSlots.base[slot]);
            break;
        }
        case Kind::Short: {
            const int slot = slotOf(kShortSlots, c.distance - 1);
            add(b, kMainOffset + kSymbolShortFirst + slot, kShortSlots.bits[slot],
                c.distance - 1 - kShortSlots.base[slot]);
            break;
        }
        case Kind::New: {
            const std::uint32_t v = c.length - 3 - matchLengthBonus(c.distance);
            const int slot = slotOf(kLengthSlots, v);
            add(b, kMainOffset + kSymbolLengthFirst + slot, kLengthSlots.bits[slot],
                v - kLengthSlots.base[slot]);
            const int dslot = slotOf(kDistanceSlots, c.distance - 1);
            add(b, kDistanceOffset + dslot, kDistanceSlots.bits[dslot],
                c.distance - 1 - kDistanceSlots.base[dslot]);
            break;
        }
        case Kind::None:
            return;
        }
        pushCopy(c.length, c.distance);
    }

    static void add(Block& b, int symbol, int extraBits, std::uint32_t extra) {
        b.items.push_back(
            {static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(extraBits), extra});
        ++b.counts[symbol];
    }

    // Parses from `pos` until at least `target`; a match may run past it.
    void parseLz(Block& b, std::size_t pos, std::size_t target) {
        const std::size_t end = buffer_.size();
        Candidate pending;
        bool havePending = false;
        while (pos < target) {
            Candidate c = havePending ? pending : bestAt(pos, end);
            havePending = false;
            if (c.kind != Kind::None && settings_.lazy && c.length < settings_.niceLength &&
                pos + 1 < end) {
                const int depth = c.length >= settings_.goodLength
                                      ? std::max(1, settings_.chainDepth / 4)
                                      : settings_.chainDepth;
                const Candidate next = bestAt(pos + 1, end, depth);
                if (next.kind != Kind::None &&
                    next.gain - static_cast<std::int32_t>(kLiteralBitsGuess) > c.gain) {
                    pending = next;
                    havePending = true;
                    c = Candidate{};
                }
            }
            if (c.kind == Kind::None) {
                add(b, kMainOffset + buffer_[pos], 0, 0);
                ++pos;
            } else {
                emitCandidate(b, c);
                pos += c.length;
            }
        }
        b.end = pos;
    }

    // --- audio ------------------------------------------------------------------------

    // Runs the bytes through the predictors with `channels` channels, counting (and, with
    // `items`, recording) the coded errors. Works on the given predictor state.
    void runAudio(int channels, std::size_t from, std::size_t to,
                  std::array<ChannelPredictor, kMaxChannels>& predictors,
                  std::int32_t& channelDelta, int& channel, Counts& counts,
                  std::vector<Item>* items) const {
        if (channel >= channels) {
            channel = 0;
        }
        for (std::size_t i = from; i < to; ++i) {
            const std::uint32_t s = codeAudioByte(predictors[channel], channelDelta, buffer_[i]);
            const int symbol = channel * kAudioSymbols + static_cast<int>(s);
            ++counts[symbol];
            if (items != nullptr) {
                items->push_back({static_cast<std::uint16_t>(symbol), 0, 0});
            }
            channel = channel + 1 == channels ? 0 : channel + 1;
        }
    }

    Block chooseBlock(std::size_t pos, std::size_t target, bool allowAudio) {
        Block lz;
        lz.channelBefore = state_.currentChannel;
        const std::array<std::uint32_t, 4> ring = state_.ring;
        const std::uint32_t ringCounter = state_.ringCounter;
        const std::uint32_t lastDistance = state_.lastDistance;
        const std::uint32_t lastLength = state_.lastLength;
        parseLz(lz, pos, target);
        lz.lzCount = lz.end - pos;
        if (!allowAudio) {
            return lz;
        }
        const std::uint64_t lzBits = estimateBits(lz.mode, lz.counts);

        // The channel count is picked on the block's first bytes, then weighed whole against LZ.
        const std::size_t sampleEnd = std::min(lz.end, pos + kAudioSampleBytes);
        int bestChannels = 1;
        std::uint64_t bestSampleBits = kNever;
        for (int channels = 1; channels <= kMaxChannels; ++channels) {
            auto predictors = state_.predictors;
            std::int32_t channelDelta = state_.channelDelta;
            int channel = state_.currentChannel;
            Counts counts{};
            runAudio(channels, pos, sampleEnd, predictors, channelDelta, channel, counts, nullptr);
            const std::uint64_t bits = estimateBits(TableMode{true, channels}, counts);
            if (bits < bestSampleBits) {
                bestSampleBits = bits;
                bestChannels = channels;
            }
        }
        Block audio;
        audio.mode = TableMode{true, bestChannels};
        audio.channelBefore = state_.currentChannel;
        audio.end = lz.end;
        {
            auto predictors = state_.predictors;
            std::int32_t channelDelta = state_.channelDelta;
            int channel = state_.currentChannel;
            runAudio(bestChannels, pos, lz.end, predictors, channelDelta, channel, audio.counts,
                     nullptr);
        }
        if (estimateBits(audio.mode, audio.counts) >= lzBits) {
            return lz;
        }
        state_.ring = ring;
        state_.ringCounter = ringCounter;
        state_.lastDistance = lastDistance;
        state_.lastLength = lastLength;
        audio.counts = Counts{};
        audio.items.reserve(lz.end - pos);
        runAudio(bestChannels, pos, lz.end, state_.predictors, state_.channelDelta,
                 state_.currentChannel, audio.counts, &audio.items);
        return audio;
    }

    // --- segments and output ----------------------------------------------------------

    void addBlock(Block block) {
        if (block.mode.audio) {
            stats_.audioBytes += block.items.size();
        } else {
            stats_.lzBytes += block.lzCount;
        }
        if (segment_.open && sameMode(segment_.mode, block.mode)) {
            if (segment_.fixedTables) {
                const std::uint64_t old = bitsUnder(block.mode, block.counts, state_.lengths);
                if (old != kNever && old <= estimateBits(block.mode, block.counts)) {
                    writeItems(block.items);
                    return;
                }
            } else {
                Counts merged = segment_.counts;
                for (int s = 0; s < block.mode.size(); ++s) {
                    merged[s] += block.counts[s];
                }
                const std::uint64_t mergedBits = estimateBits(block.mode, merged);
                if (mergedBits <= segment_.ownBits + estimateBits(block.mode, block.counts)) {
                    segment_.counts = merged;
                    segment_.ownBits = mergedBits;
                    segment_.items.insert(segment_.items.end(), block.items.begin(),
                                          block.items.end());
                    return;
                }
            }
        }
        closeSegment();
        segment_.open = true;
        segment_.fixedTables = false;
        segment_.mode = block.mode;
        segment_.counts = block.counts;
        segment_.ownBits = estimateBits(block.mode, block.counts);
        segment_.items = std::move(block.items);
        segment_.channelBefore = block.channelBefore;
    }

    void closeSegment() {
        if (!segment_.open || segment_.fixedTables) {
            segment_.open = false;
            return;
        }
        if (tablesWritten_ || continuing_) {
            // The table-change code, read with the tables in use before this segment.
            const int symbol = state_.mode.audio
                                   ? segment_.channelBefore * kAudioSymbols + kAudioTableChange
                                   : kMainOffset + kSymbolTableChange;
            writeSymbol(symbol);
        }
        const TableLengths lengths = buildLengths(segment_.mode, segment_.counts);
        writeTableSet(out_, segment_.mode, lengths, state_.mode, state_.lengths);
        state_.mode = segment_.mode;
        codes_ = buildCodes(state_.mode, state_.lengths);
        tablesWritten_ = true;
        ++stats_.tableSets;
        writeItems(segment_.items);
        segment_ = Segment{};
    }

    void writeSymbol(int symbol) {
        assert(state_.lengths[symbol] != 0);
        out_.put(codes_[symbol], state_.lengths[symbol]);
    }

    void writeItems(const std::vector<Item>& items) {
        for (const Item& item : items) {
            writeSymbol(item.symbol);
            out_.put(item.extra, item.extraBits);
        }
    }

    // A code that is neither data the decoder still wants nor a table change, for the decoder
    // to read from the cipher padding after the entry.
    void writeHarmlessCode() {
        const int first = state_.mode.audio ? state_.currentChannel * kAudioSymbols : kMainOffset;
        const int last = state_.mode.audio ? first + kLiteralCount : kMainOffset + kMainSymbols;
        for (int s = first; s < last; ++s) {
            const bool change = !state_.mode.audio && s == kMainOffset + kSymbolTableChange;
            if (!change && state_.lengths[s] != 0) {
                writeSymbol(s);
                return;
            }
        }
    }

    void keepHistory() {
        const std::size_t keep = std::min<std::size_t>(buffer_.size(), kWindowSize);
        state_.history.assign(buffer_.end() - static_cast<std::ptrdiff_t>(keep), buffer_.end());
    }

    const LevelSettings& settings_;
    StreamState& state_;
    EncodeStats& stats_;
    bool continuing_;
    bool tablesWritten_ = false;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::optional<MatchFinder> finder_;
    Segment segment_;
    std::array<std::uint16_t, kAllLengths> codes_{};
    BitWriter out_;
};

} // namespace

LevelSettings levelSettings(int level) {
    switch (level) {
    case 1:
        return {4, 16, false, 0};
    case 2:
        return {8, 32, true, 8};
    case 3:
        return {24, 64, true, 16};
    case 4:
        return {96, 128, true, 32};
    default:
        return {256, kMaxMatchLength, true, 64};
    }
}

StreamEncoder::StreamEncoder(int level) : settings_(levelSettings(level)) {}

std::vector<std::uint8_t> StreamEncoder::encode(const std::uint8_t* data, std::size_t size,
                                                bool continuing, bool forCipher, bool allowAudio) {
    pending_ = continuing ? state_ : StreamState{};
    stats_ = EncodeStats{};
    EntryEncoder entry(settings_, pending_, stats_, data, size, continuing);
    return entry.run(forCipher, allowAudio, progress_);
}

} // namespace packer
