// Canonical Huffman decoding tables of the RAR 2.0 method: left-justified 16-bit code limits
// per length, symbols ordered by code length then value, and a 10-bit lookup that answers most
// symbols in one step. Standard library only.
#pragma once

#include "datafile/BitInput.h"

#include <cstdint>

struct DecodeTable {
    static constexpr std::uint32_t kMaxSymbols = 298; // the main table is the largest
    static constexpr std::uint32_t kMaxLength = 15;
    static constexpr std::uint32_t kFastBits = 10;

    std::uint32_t symbolCount = 0;
    std::uint32_t limit[16] = {}; // limit[l]: first left-justified code beyond length l
    std::uint32_t first[16] = {}; // index in `symbols` of the first symbol of length l
    std::uint16_t symbols[kMaxSymbols] = {};
    // By the top 10 bits of the input: (code length << 9) | symbol, or 0 for a longer code.
    std::uint16_t fast[1u << kFastBits] = {};

    // Builds the table from n code lengths (0 to 15; 0 = no code), starting from nothing.
    // Over-subscribed and incomplete sets are built too. False (an empty table) only for
    // more symbols than any table of the format has.
    bool build(const std::uint8_t* lengths, std::uint32_t n);
};

// The next symbol under the table, consumed from the input. Codes outside the table's
// symbols decode as symbol 0.
inline std::uint32_t decodeSymbol(BitInput& in, const DecodeTable& table) {
    const std::uint32_t v = in.peek() & 0xFFFEu;
    const std::uint32_t entry = table.fast[v >> (16 - DecodeTable::kFastBits)];
    if (entry != 0) {
        in.skip(entry >> 9);
        return entry & 0x1FFu;
    }
    std::uint32_t length = DecodeTable::kFastBits + 1;
    while (length < DecodeTable::kMaxLength && v >= table.limit[length]) {
        ++length;
    }
    in.skip(length);
    std::uint32_t index = table.first[length] + ((v - table.limit[length - 1]) >> (16 - length));
    if (index >= table.symbolCount) {
        index = 0;
    }
    return table.symbols[index];
}
