// Canonical Huffman codes for the packer: code lengths from symbol counts, limited to a
// maximum length, and the codes the decoder assigns to those lengths. Standard library only.
#pragma once

#include <cstdint>
#include <vector>

namespace packer {

// Format notes: codes are canonical. Symbols are ordered by code length, then by symbol
// value, and take consecutive codes; the first code of each length is twice the end of the
// previous length's codes. A set with one used symbol gets length 1 (code 0).

// Code lengths (0 for unused symbols) for `counts`, none longer than `maxLength`. At most 512
// symbols.
std::vector<std::uint8_t> buildCodeLengths(const std::uint32_t* counts, int symbolCount,
                                           int maxLength);

// The codes of a valid (not over-subscribed) set of lengths, right-aligned.
std::vector<std::uint16_t> canonicalCodes(const std::uint8_t* lengths, int symbolCount);

// Bits the counts cost under the lengths (a symbol without a code counts as never used).
std::uint64_t codedBits(const std::uint32_t* counts, const std::uint8_t* lengths, int symbolCount);

} // namespace packer
