// The compressor. One entry is cut into blocks of about kBlockBytes input bytes. Each block is
// run through the audio predictors with the channel count (1 to 4) that suits its first bytes
// best and parsed into LZ codes; the cheaper by estimated size wins. Where the audio coder beats
// a fast LZ parse clearly, the level's slower search is left out: it would not change the choice.
// Blocks of the same mode are gathered into a segment that shares one table set as long as that
// codes smaller than starting new tables (and the segment stays under a size that bounds the
// memory its codes take); a segment's tables are built from its own symbol counts when it
// closes, then its codes are written.
#include "tools/archive/packer/StreamEncoder.h"

#include "tools/archive/packer/BitWriter.h"
#include "tools/archive/packer/HuffmanCode.h"
#include "tools/archive/packer/MatchFinder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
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
// Codes one segment may hold before its tables are written: 16 MiB of them at most.
constexpr std::size_t kMaxSegmentItems = 2 * 1024 * 1024;
// The audio coder wins a block clearly when it needs under 7/8 of a fast LZ parse's bits: the
// level's own search saves less than that on blocks the audio coder suits.
constexpr std::uint64_t kClearWinNumerator = 7;
constexpr std::uint64_t kClearWinDenominator = 8;
// What a code table is taken to cost per symbol it codes, where tables are only compared.
constexpr double kTableBitsPerUsedSymbol = 5.0;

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

// Bits of coding `n` counts with an ideal code of their own plus a rough price for its table:
// a quick stand-in for estimateBits where only a comparison matters.
double entropyBits(const std::uint32_t* counts, int n) {
    std::uint64_t total = 0;
    for (int s = 0; s < n; ++s) {
        total += counts[s];
    }
    double bits = 0;
    for (int s = 0; s < n; ++s) {
        if (counts[s] != 0) {
            bits += counts[s] * std::log2(static_cast<double>(total) / counts[s]) +
                    kTableBitsPerUsedSymbol;
        }
    }
    return bits;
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

// One way of searching for matches: the effort and the finder that goes with it.
struct LzSearch {
    LevelSettings settings;
    MatchFinder finder;
};

// What the LZ parse changes in the stream state (a trial parse puts it back).
struct CopyState {
    std::array<std::uint32_t, 4> ring;
    std::uint32_t ringCounter;
    std::uint32_t lastDistance;
    std::uint32_t lastLength;
};

class EntryEncoder {
public:
    // `allowAudio` false keeps every block in LZ mode.
    EntryEncoder(const LevelSettings& settings, StreamState& state, EncodeStats& stats,
                 const std::uint8_t* data, std::size_t size, bool continuing, bool allowAudio)
        : state_(state), stats_(stats), continuing_(continuing), allowAudio_(allowAudio) {
        // Without history the entry is searched where it lies; otherwise history and entry
        // are joined into one buffer, as the decoder's window holds them.
        if (state.history.empty()) {
            buffer_ = data;
            size_ = size;
        } else {
            joined_.reserve(state.history.size() + size);
            joined_.insert(joined_.end(), state.history.begin(), state.history.end());
            joined_.insert(joined_.end(), data, data + size);
            buffer_ = joined_.data();
            size_ = joined_.size();
        }
        start_ = state.history.size();
        const auto finderSize = static_cast<std::uint32_t>(size_);
        search_.emplace(LzSearch{
            settings, MatchFinder(buffer_, finderSize, kMaxDistance, settings.chainDepth)});
        mayWeighQuickly_ = allowAudio && settings.chainDepth > levelSettings(1).chainDepth;
        if (continuing_) {
            codes_ = buildCodes(state_.mode, state_.lengths);
            segment_.open = true;
            segment_.fixedTables = true;
            segment_.mode = state_.mode;
        }
    }

    std::vector<std::uint8_t> run(bool forCipher,
                                  const std::function<void(std::size_t)>& progress) {
        std::size_t pos = start_;
        const std::size_t end = size_;
        while (pos < end) {
            const std::size_t target = std::min(end, pos + kBlockBytes);
            Block block = chooseBlock(pos, target);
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

    Candidate bestAt(LzSearch& search, std::size_t pos, std::size_t end, int depth = 0) {
        Candidate best;
        const std::uint32_t maxLength =
            static_cast<std::uint32_t>(std::min<std::size_t>(kMaxMatchLength, end - pos));
        if (maxLength < 2) {
            return best;
        }
        MatchFinder& finder = search.finder;
        finder.insertUpTo(static_cast<std::uint32_t>(pos));
        const std::uint32_t p = static_cast<std::uint32_t>(pos);
        for (int k = 1; k <= 4; ++k) {
            const std::uint32_t d = ringDistance(k);
            if (d == 0 || d > pos) {
                continue;
            }
            const std::uint32_t length = finder.matchLength(p, p - d, maxLength);
            if (d == state_.lastDistance && state_.lastLength >= 2 && length >= state_.lastLength) {
                consider(best, {Kind::Last, state_.lastLength, d, 0, 0});
            }
            if (length >= 2 + repeatLengthBonus(d)) {
                consider(best, {Kind::Repeat, length, d, k, 0});
            }
        }
        const Match m = finder.longest(p, maxLength, search.settings.niceLength, depth);
        if (m.length >= 3 + matchLengthBonus(m.distance) &&
            !(m.length == 3 && m.distance > kFarLength3)) {
            consider(best, {Kind::New, m.length, m.distance, 0, 0});
        }
        if (best.kind == Kind::None || best.length < 3) {
            const std::uint32_t d = finder.pairDistance(p);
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
    void parseLz(LzSearch& search, Block& b, std::size_t pos, std::size_t target) {
        const LevelSettings& settings = search.settings;
        const std::size_t end = size_;
        Candidate pending;
        bool havePending = false;
        while (pos < target) {
            Candidate c = havePending ? pending : bestAt(search, pos, end);
            havePending = false;
            if (c.kind != Kind::None && settings.lazy && c.length < settings.niceLength &&
                pos + 1 < end) {
                const int depth = c.length >= settings.goodLength
                                      ? std::max(1, settings.chainDepth / 4)
                                      : settings.chainDepth;
                const Candidate next = bestAt(search, pos + 1, end, depth);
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

    CopyState copyState() const {
        return {state_.ring, state_.ringCounter, state_.lastDistance, state_.lastLength};
    }

    void restore(const CopyState& c) {
        state_.ring = c.ring;
        state_.ringCounter = c.ringCounter;
        state_.lastDistance = c.lastDistance;
        state_.lastLength = c.lastLength;
    }

    Block lzBlock(LzSearch& search, std::size_t pos, std::size_t target) {
        Block lz;
        lz.channelBefore = state_.currentChannel;
        parseLz(search, lz, pos, target);
        lz.lzCount = lz.end - pos;
        return lz;
    }

    // The channel count whose predictors code the bytes from `pos` to `end` in the fewest bits.
    int channelsFor(std::size_t pos, std::size_t end) const {
        int best = 1;
        double bestBits = std::numeric_limits<double>::max();
        for (int channels = 1; channels <= kMaxChannels; ++channels) {
            auto predictors = state_.predictors;
            std::int32_t channelDelta = state_.channelDelta;
            int channel = state_.currentChannel;
            Counts counts{};
            runAudio(channels, pos, end, predictors, channelDelta, channel, counts, nullptr);
            double bits = 0;
            for (int c = 0; c < channels; ++c) {
                bits += entropyBits(counts.data() + c * kAudioSymbols, kAudioSymbols);
            }
            if (bits < bestBits) {
                bestBits = bits;
                best = channels;
            }
        }
        return best;
    }

    // Estimated bits of the bytes from `pos` to `end` in audio mode, the stream state unchanged.
    std::uint64_t audioBits(int channels, std::size_t pos, std::size_t end) const {
        auto predictors = state_.predictors;
        std::int32_t channelDelta = state_.channelDelta;
        int channel = state_.currentChannel;
        Counts counts{};
        runAudio(channels, pos, end, predictors, channelDelta, channel, counts, nullptr);
        return estimateBits(TableMode{true, channels}, counts);
    }

    // Bits of the bytes from `pos` to `end` as literals under one table of their own.
    double literalBits(std::size_t pos, std::size_t end) const {
        std::uint32_t counts[kLiteralCount] = {};
        for (std::size_t i = pos; i < end; ++i) {
            ++counts[buffer_[i]];
        }
        return entropyBits(counts, kLiteralCount);
    }

    // Whether the audio coder's `bits` for the bytes from `pos` to `target` beat a fast LZ parse
    // of them clearly. Only worth asking where they beat plain literals.
    bool audioWinsClearly(std::uint64_t bits, std::size_t pos, std::size_t target) {
        if (!mayWeighQuickly_ || static_cast<double>(bits) >= literalBits(pos, target)) {
            return false;
        }
        if (!quick_) {
            const LevelSettings fast = levelSettings(1);
            quick_.emplace(LzSearch{fast, MatchFinder(buffer_, static_cast<std::uint32_t>(size_),
                                                      kMaxDistance, fast.chainDepth)});
        }
        const CopyState before = copyState();
        const Block rough = lzBlock(*quick_, pos, target);
        restore(before);
        return bits * kClearWinDenominator <
               estimateBits(rough.mode, rough.counts) * kClearWinNumerator;
    }

    Block audioBlock(int channels, std::size_t pos, std::size_t end) {
        Block audio;
        audio.mode = TableMode{true, channels};
        audio.channelBefore = state_.currentChannel;
        audio.end = end;
        audio.items.reserve(end - pos);
        runAudio(channels, pos, end, state_.predictors, state_.channelDelta, state_.currentChannel,
                 audio.counts, &audio.items);
        return audio;
    }

    Block chooseBlock(std::size_t pos, std::size_t target) {
        if (!allowAudio_) {
            return lzBlock(*search_, pos, target);
        }
        // The channel count is picked on the block's first bytes, then weighed whole against LZ.
        const int channels = channelsFor(pos, std::min(target, pos + kAudioSampleBytes));
        const std::uint64_t audioToTarget = audioBits(channels, pos, target);
        if (audioWinsClearly(audioToTarget, pos, target)) {
            return audioBlock(channels, pos, target);
        }
        const CopyState before = copyState();
        Block lz = lzBlock(*search_, pos, target);
        const std::uint64_t audio =
            lz.end == target ? audioToTarget : audioBits(channels, pos, lz.end);
        if (audio >= estimateBits(lz.mode, lz.counts)) {
            return lz;
        }
        restore(before);
        return audioBlock(channels, pos, lz.end);
    }

    // --- segments and output ----------------------------------------------------------

    void addBlock(Block block) {
        if (block.mode.audio) {
            stats_.audioBytes += block.items.size();
        } else {
            stats_.lzBytes += block.lzCount;
        }
        const bool roomLeft = segment_.items.size() + block.items.size() <= kMaxSegmentItems;
        if (segment_.open && sameMode(segment_.mode, block.mode) && roomLeft) {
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
        const std::size_t keep = std::min<std::size_t>(size_, kWindowSize);
        state_.history.assign(buffer_ + (size_ - keep), buffer_ + size_);
    }

    StreamState& state_;
    EncodeStats& stats_;
    bool continuing_;
    bool allowAudio_;
    bool tablesWritten_ = false;
    const std::uint8_t* buffer_ = nullptr; // the history, then the entry
    std::size_t size_ = 0;
    std::vector<std::uint8_t> joined_; // holds both when there is history
    std::size_t start_ = 0;
    std::optional<LzSearch> search_;
    bool mayWeighQuickly_ = false; // the level searches harder than the fast search
    std::optional<LzSearch>
        quick_; // the fast search, for weighing the audio coder; had once needed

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
    EntryEncoder entry(settings_, pending_, stats_, data, size, continuing, allowAudio);
    return entry.run(forCipher, progress_);
}

} // namespace packer
