// The RAR 2.0 compressed stream, as the decoder reads it and the packer writes it: the window,
// the symbol numbering of the code tables, the run codes of the table coder, the fixed length
// and distance slot tables and the length bonuses of far matches. Standard library only.
#pragma once

#include <array>
#include <cstdint>

// Format notes: the window is 2^20 bytes, every position taken modulo its size. A table set
// starts with two bits (audio mode, keep previous lengths), in audio mode two more (channels
// - 1), then 19 four-bit lengths of the bit-length code, then the code lengths of the main,
// distance and repeat tables (or of one audio table per channel), coded as differences from
// the previous set with run codes 16 (repeat the previous length), 17 and 18 (runs of zeros).
constexpr std::uint32_t kWindowSize = 1u << 20;
constexpr std::uint32_t kWindowMask = kWindowSize - 1;

// The main table: 256 literals, repeat-last (256), four ring distances (257-260), eight short
// distances (261-268), table change (269) and 28 length slots (270-297).
constexpr int kLiteralCount = 256;
constexpr int kMainSymbols = kLiteralCount + 1 + 4 + 8 + 1 + 28; // 298
constexpr int kDistanceSymbols = 48;
constexpr int kRepeatSymbols = 28;
constexpr int kLzLengths = kMainSymbols + kDistanceSymbols + kRepeatSymbols; // 374
constexpr int kAudioSymbols = kLiteralCount + 1; // 256 coded errors and the table change
constexpr int kMaxChannels = 4;
constexpr int kAllLengths = kMaxChannels * kAudioSymbols; // 1028 previous lengths
constexpr int kBitLengthSymbols = 19; // code-length symbols 0..15 and the run codes
constexpr int kMaxCodeLength = 15;

constexpr int kSymbolRepeatLast = 256;  // copy with the last length and distance
constexpr int kSymbolRepeatFirst = 257; // 257..260: a distance from the ring of four
constexpr int kSymbolShortFirst = 261;  // 261..268: length 2, a short distance
constexpr int kSymbolTableChange = 269; // new tables follow
constexpr int kSymbolLengthFirst = 270; // 270..297: a new match's length slot
constexpr int kAudioTableChange = 256;

// The table set's first bits, seen through a 16-bit peek.
constexpr std::uint32_t kTableAudioBit = 0x8000;
constexpr std::uint32_t kTableKeepBit = 0x4000;

// Code-length symbols of a table set.
constexpr int kRunPrevious = 16;   // repeat the previous length 3..6 times (2 extra bits)
constexpr int kRunZerosShort = 17; // 3..10 zeros (3 extra bits)
constexpr int kRunZerosLong = 18;  // 11..138 zeros (7 extra bits)
constexpr int kRunPreviousMin = 3;
constexpr int kRunZerosShortMin = 3;
constexpr int kRunZerosLongMin = 11;

// A fixed table: base values and extra-bit counts, base[i + 1] = base[i] + 2^bits[i].
template <int N> struct SlotTable {
    std::array<std::uint32_t, N> base{};
    std::array<std::uint8_t, N> bits{};
};

template <int N> constexpr SlotTable<N> makeSlots(std::array<std::uint8_t, N> bits) {
    SlotTable<N> t{};
    t.bits = bits;
    for (int i = 1; i < N; ++i) {
        t.base[i] = t.base[i - 1] + (1u << bits[i - 1]);
    }
    return t;
}

// Match lengths: 0 extra bits for slots 0-7, then 1 to 5 bits for four slots each.
constexpr std::array<std::uint8_t, 28> lengthSlotBits() {
    std::array<std::uint8_t, 28> b{};
    for (int i = 8; i < 28; ++i) {
        b[i] = static_cast<std::uint8_t>((i - 8) / 4 + 1);
    }
    return b;
}

// Distances: 0 extra bits for slots 0-3, i/2 - 1 for slots 4-33, 16 for slots 34-47.
constexpr std::array<std::uint8_t, 48> distanceSlotBits() {
    std::array<std::uint8_t, 48> b{};
    for (int i = 4; i < 48; ++i) {
        b[i] = static_cast<std::uint8_t>(i < 34 ? i / 2 - 1 : 16);
    }
    return b;
}

// Lengths of new matches and repeat codes (28 slots, bases 0..224).
inline constexpr SlotTable<kRepeatSymbols> kLengthSlots = makeSlots<28>(lengthSlotBits());
// Distances of new matches (48 slots, bases 0..983040).
inline constexpr SlotTable<kDistanceSymbols> kDistanceSlots = makeSlots<48>(distanceSlotBits());
// Distances of the length-2 short matches of symbols 261-268 (8 slots, distances 1..256).
inline constexpr SlotTable<8> kShortSlots = makeSlots<8>({2, 2, 3, 4, 5, 6, 6, 6});

static_assert(kLengthSlots.base[27] == 224);
static_assert(kDistanceSlots.base[47] == 983040);
static_assert(kShortSlots.base[7] == 192);

// What the decoder adds to a repeat code's length (symbols 257-260) for its distance.
constexpr std::uint32_t repeatLengthBonus(std::uint32_t distance) {
    return (distance >= 0x101 ? 1u : 0u) + (distance >= 0x2000 ? 1u : 0u) +
           (distance >= 0x40000 ? 1u : 0u);
}

// What the decoder adds to a new match's length (symbols 270-297) for its distance.
constexpr std::uint32_t matchLengthBonus(std::uint32_t distance) {
    return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}
