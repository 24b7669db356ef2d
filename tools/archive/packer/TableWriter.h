// Writes a table set of the RAR 2.0 stream: the mode bits, the 19 code-length lengths and the
// code lengths coded against the previous set. Standard library only.
#pragma once

#include "tools/archive/packer/BitWriter.h"
#include "tools/archive/packer/PackFormat.h"

#include <array>
#include <cstdint>

namespace packer {

using TableLengths = std::array<std::uint8_t, kAllLengths>;

// Format notes: a table read starts with two bits, audio mode and "keep the previous
// lengths" (clear: the previous lengths count as zeros), and in audio mode two bits of
// channel count minus one. Then 19 four-bit lengths of the code-length code, then the n
// lengths as code-length symbols: 0..15 the new length minus the previous one modulo 16,
// 16 the length before repeated 3..6 times, 17 and 18 runs of 3..10 and 11..138 zeros.
// Afterwards the n lengths read replace the first n previous lengths.
//
// What the lengths past n hold is read two ways: other RAR readers keep their older values,
// the format's first description had them zero. So a set keeps the previous lengths only when
// it is no longer than the set before it, and every stream reads the same under both rules.

struct TableMode {
    bool audio = false;
    int channels = 1; // audio mode only
    int size() const { return audio ? channels * kAudioSymbols : kLzLengths; }
};

// Bits the cheapest coding of `lengths` against `previous` takes.
std::uint64_t tableSetBits(const TableMode& mode, const TableLengths& lengths,
                           const TableLengths& previous);

// Writes the cheapest coding of `lengths` after a set of `previousMode`, and makes it the
// previous set.
void writeTableSet(BitWriter& out, const TableMode& mode, const TableLengths& lengths,
                   const TableMode& previousMode, TableLengths& previous);

} // namespace packer
