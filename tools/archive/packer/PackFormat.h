// The RAR 2.0 compressed stream as the packer writes it: symbol numbering of the code tables
// and the fixed length, distance and short-distance tables. Mirrors what the archive reader's
// decoder reads. Standard library only.
#pragma once

#include <array>
#include <cstdint>

namespace packer {

// Format notes: the LZ table set is three canonical Huffman tables coded one after another:
// the main table (literals, the "repeat last match" code, four repeat-distance codes, eight
// short-distance codes, the table-change code and 28 length slots), the distance table and
// the repeat-length table. In audio mode the set is one 257-symbol table per channel
// (256 coded errors and the table-change code 256).
constexpr int kLiteralCount = 256;
constexpr int kMainTableSize = kLiteralCount + 1 + 4 + 8 + 1 + 28; // 298
constexpr int kDistanceTableSize = 48;
constexpr int kRepeatTableSize = 28;
constexpr int kLzTableSetSize = kMainTableSize + kDistanceTableSize + kRepeatTableSize; // 374
constexpr int kAudioTableSize = kLiteralCount + 1;                                      // 257
constexpr int kMaxChannels = 4;
constexpr int kTableSetMax = kMaxChannels * kAudioTableSize; // 1028 previous lengths
constexpr int kBitLengthTableSize = 19; // code-length symbols 0..15, 16, 17, 18
constexpr int kMaxCodeLength = 15;

constexpr int kSymbolRepeatLast = 256;  // copy with the last length and distance
constexpr int kSymbolRepeatFirst = 257; // 257..260: a distance from the ring of four
constexpr int kSymbolShortFirst = 261;  // 261..268: length 2, distance up to 256
constexpr int kSymbolTableChange = 269; // new tables follow
constexpr int kSymbolLengthFirst = 270; // 270..297: a new match's length slot
constexpr int kAudioTableChange = 256;

// Code-length symbols of a table read.
constexpr int kRunPrevious = 16;   // repeat the previous length 3..6 times (2 extra bits)
constexpr int kRunZerosShort = 17; // 3..10 zeros (3 extra bits)
constexpr int kRunZerosLong = 18;  // 11..138 zeros (7 extra bits)

constexpr std::uint32_t kWindowSize = 1u << 20;
constexpr std::uint32_t kMaxDistance = kWindowSize - 1;

// A fixed table: base values and extra-bit counts, base[i + 1] = base[i] + 2^bits[i].
template <int N> struct SlotTable {
    std::array<std::uint32_t, N> base{};
    std::array<std::uint8_t, N> bits{};
};

constexpr SlotTable<28> makeLengthSlots() {
    SlotTable<28> t;
    std::uint32_t base = 0;
    for (int i = 0; i < 28; ++i) {
        t.bits[i] = static_cast<std::uint8_t>(i < 8 ? 0 : (i - 8) / 4 + 1);
        t.base[i] = base;
        base += 1u << t.bits[i];
    }
    return t;
}

constexpr SlotTable<48> makeDistanceSlots() {
    SlotTable<48> t;
    std::uint32_t base = 0;
    for (int i = 0; i < 48; ++i) {
        t.bits[i] = static_cast<std::uint8_t>(i < 4 ? 0 : (i < 34 ? i / 2 - 1 : 16));
        t.base[i] = base;
        base += 1u << t.bits[i];
    }
    return t;
}

constexpr SlotTable<8> makeShortSlots() {
    SlotTable<8> t;
    constexpr std::uint8_t bits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    std::uint32_t base = 0;
    for (int i = 0; i < 8; ++i) {
        t.bits[i] = bits[i];
        t.base[i] = base;
        base += 1u << bits[i];
    }
    return t;
}

// Lengths of new matches and repeat codes (28 slots, bases 0..224).
inline constexpr SlotTable<28> kLengthSlots = makeLengthSlots();
// Distances of new matches (48 slots, bases 0..983040).
inline constexpr SlotTable<48> kDistanceSlots = makeDistanceSlots();
// Distances of the length-2 short matches (8 slots, distances 1..256).
inline constexpr SlotTable<8> kShortSlots = makeShortSlots();

// The slot whose range holds `value` (value below base[N-1] + 2^bits[N-1]).
template <int N> int slotOf(const SlotTable<N>& t, std::uint32_t value) {
    int lo = 0;
    int hi = N - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (t.base[mid] <= value) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

// How much the decoder adds to a repeat code's length for this distance.
constexpr std::uint32_t repeatLengthBonus(std::uint32_t distance) {
    return (distance >= 0x101 ? 1u : 0u) + (distance >= 0x2000 ? 1u : 0u) +
           (distance >= 0x40000 ? 1u : 0u);
}

// How much the decoder adds to a new match's length for this distance.
constexpr std::uint32_t matchLengthBonus(std::uint32_t distance) {
    return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}

static_assert(makeDistanceSlots().base[47] == 983040);
static_assert(makeLengthSlots().base[27] == 224);
static_assert(makeShortSlots().base[7] == 192);

} // namespace packer
