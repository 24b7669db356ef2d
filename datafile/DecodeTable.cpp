// Building a canonical Huffman decoding table from code lengths.
#include "datafile/DecodeTable.h"

#include <algorithm>

bool DecodeTable::build(const std::uint8_t* lengths, std::uint32_t n) {
    *this = DecodeTable{};
    if (n > kMaxSymbols) {
        return false;
    }
    std::uint32_t count[16] = {};
    for (std::uint32_t i = 0; i < n; ++i) {
        ++count[lengths[i] & 0x0Fu];
    }
    count[0] = 0;

    std::uint32_t code = 0;
    for (std::uint32_t l = 1; l <= kMaxLength; ++l) {
        // An over-subscribed set (more codes than 2^l) is built all the same, as other RAR
        // readers build it: its limits stop at 0xFFFF, the symbols past them are never
        // reached, and the entry's CRC decides. The limits still grow with l, so every code
        // decodes to an index that is then checked against the symbol count.
        code = 2 * (code + count[l]);
        limit[l] = std::min<std::uint32_t>(code << (kMaxLength - l), 0xFFFFu);
        first[l] = first[l - 1] + count[l - 1];
    }

    std::uint32_t next[16];
    std::copy(first, first + 16, next);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t l = lengths[i] & 0x0Fu;
        if (l != 0) {
            symbols[next[l]++] = static_cast<std::uint16_t>(i);
        }
    }
    symbolCount = n;

    // The lookup: every code of up to 10 bits decodes the same whatever bits follow it,
    // because its limit is a multiple of 2^(16-10) or 0xFFFF, above every masked input. So the
    // prefixes of length l are those from limit[l-1] up to limit[l], each taken in one step.
    constexpr std::uint32_t kShift = 16 - kFastBits;
    for (std::uint32_t l = 1; l <= kFastBits; ++l) {
        const auto prefixOf = [](std::uint32_t lim) {
            return lim >= 0xFFFFu ? 1u << kFastBits : lim >> kShift;
        };
        const std::uint32_t from = prefixOf(limit[l - 1]);
        const std::uint32_t to = prefixOf(limit[l]);
        for (std::uint32_t prefix = from; prefix < to; ++prefix) {
            std::uint32_t index = first[l] + (((prefix << kShift) - limit[l - 1]) >> (16 - l));
            if (index >= symbolCount) {
                index = 0;
            }
            fast[prefix] = static_cast<std::uint16_t>(l << 9 | symbols[index]);
        }
    }
    return true;
}
