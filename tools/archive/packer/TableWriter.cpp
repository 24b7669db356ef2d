// Coding a table set as code-length symbols, choosing among a few run strategies.
#include "tools/archive/packer/TableWriter.h"

#include "tools/archive/packer/HuffmanCode.h"

#include <algorithm>
#include <vector>

namespace packer {

namespace {

// Turns a set of code lengths into a compact bit stream: each length becomes a difference from the
// previous set or part of a run, and those symbols get a Huffman code of their own. Candidate
// codings are built in full and their exact bit cost compared, so the size query and the writer
// share one search. The writer then emits the header, the symbol code's lengths and the symbols,
// and updates the caller's previous lengths for the next set.
constexpr int kHeaderBits = 2;
constexpr int kAudioHeaderBits = 2;
constexpr int kBitLengthBits = 4;

struct LengthSymbol {
    std::uint8_t symbol;
    std::uint8_t extraBits;
    std::uint8_t extra;
};

enum class Strategy { Runs, KeepUnchanged };

// The code-length symbols for `lengths` against `previous` (all zeros when not kept).
std::vector<LengthSymbol> lengthSymbols(const std::uint8_t* lengths, const std::uint8_t* previous,
                                        int n, Strategy strategy) {
    std::vector<LengthSymbol> out;
    out.reserve(static_cast<std::size_t>(n));
    int i = 0;
    while (i < n) {
        const std::uint8_t len = lengths[i];
        // Tested before the runs, so an unchanged length costs one zero symbol even inside a run;
        // this pays when most differences are zero.
        if (strategy == Strategy::KeepUnchanged && len == previous[i]) {
            out.push_back({0, 0, 0});
            ++i;
            continue;
        }
        if (len == 0) {
            int run = 1;
            // The cap of 138 is 11 plus the largest 7-bit extra, 127. Of 139 zeros, 138 go in one
            // run and the last is coded alone.
            while (i + run < n && lengths[i + run] == 0 && run < 138) {
                ++run;
            }
            if (run >= 11) {
                out.push_back({kRunZerosLong, 7, static_cast<std::uint8_t>(run - 11)});
                i += run;
                continue;
            }
            if (run >= 3) {
                out.push_back({kRunZerosShort, 3, static_cast<std::uint8_t>(run - 3)});
                i += run;
                continue;
            }
        } else if (i > 0 && lengths[i - 1] == len) {
            // The run counts from i, as the length at i - 1 is already coded: 5 5 5 5 becomes one
            // difference and a repeat of 3 with extra 0.
            int run = 1;
            while (i + run < n && lengths[i + run] == len && run < 6) {
                ++run;
            }
            if (run >= 3) {
                out.push_back({kRunPrevious, 2, static_cast<std::uint8_t>(run - 3)});
                i += run;
                continue;
            }
        }
        // Differences wrap modulo 16, so length 3 after 5 gives 14. Runs shorter than 3 also end
        // up here, one length at a time.
        out.push_back({static_cast<std::uint8_t>((len - previous[i]) & 15), 0, 0});
        ++i;
    }
    return out;
}

struct Coding {
    bool keep = false;
    std::vector<LengthSymbol> symbols;
    std::vector<std::uint8_t> bitLengths; // 19
    std::uint64_t bits = 0;
};

Coding codeWith(const TableMode& mode, const std::uint8_t* lengths, const std::uint8_t* previous,
                bool keep, Strategy strategy) {
    Coding c;
    c.keep = keep;
    c.symbols = lengthSymbols(lengths, previous, mode.size(), strategy);
    std::uint32_t counts[kBitLengthSymbols] = {};
    for (const LengthSymbol& s : c.symbols) {
        ++counts[s.symbol];
    }
    c.bitLengths = buildCodeLengths(counts, kBitLengthSymbols, kMaxCodeLength);
    // The fixed part is 2 + 19 * 4 = 78 bits, or 80 in audio mode.
    c.bits = kHeaderBits + (mode.audio ? kAudioHeaderBits : 0) + kBitLengthSymbols * kBitLengthBits;
    for (const LengthSymbol& s : c.symbols) {
        c.bits += c.bitLengths[s.symbol] + s.extraBits;
    }
    return c;
}

Coding bestCoding(const TableMode& mode, const TableLengths& lengths, const TableLengths& previous,
                  bool mayKeep) {
    static const TableLengths zeros{};
    Coding best = codeWith(mode, lengths.data(), zeros.data(), false, Strategy::Runs);
    if (!mayKeep) {
        return best;
    }
    for (Strategy strategy : {Strategy::Runs, Strategy::KeepUnchanged}) {
        Coding c = codeWith(mode, lengths.data(), previous.data(), true, strategy);
        // A tie leaves the coding that doesn't keep the previous lengths.
        if (c.bits < best.bits) {
            best = std::move(c);
        }
    }
    return best;
}

} // namespace

std::uint64_t tableSetBits(const TableMode& mode, const TableLengths& lengths,
                           const TableLengths& previous) {
    return bestCoding(mode, lengths, previous, true).bits;
}

void writeTableSet(BitWriter& out, const TableMode& mode, const TableLengths& lengths,
                   const TableMode& previousMode, TableLengths& previous) {
    // A set larger than the last one can't be coded as differences, since its tail has no
    // counterpart there.
    const Coding c = bestCoding(mode, lengths, previous, mode.size() <= previousMode.size());
    out.put(mode.audio ? 1u : 0u, 1);
    out.put(c.keep ? 1u : 0u, 1);
    if (mode.audio) {
        out.put(static_cast<std::uint32_t>(mode.channels - 1), 2);
    }
    for (int i = 0; i < kBitLengthSymbols; ++i) {
        out.put(c.bitLengths[i], kBitLengthBits);
    }
    const std::vector<std::uint16_t> codes = canonicalCodes(c.bitLengths.data(), kBitLengthSymbols);
    for (const LengthSymbol& s : c.symbols) {
        out.put(codes[s.symbol], c.bitLengths[s.symbol]);
        out.put(s.extra, s.extraBits);
    }
    const int n = mode.size();
    // Must come after the coding is chosen, which reads the old values. Entries past n stay as
    // they were.
    std::copy(lengths.begin(), lengths.begin() + n, previous.begin());
}

} // namespace packer
