// The standard CRC-32 (zlib, PKZIP, RAR): reflected polynomial 0xEDB88320. The archive reader
// checks every extracted entry with it, and the archive cipher uses its table for mixing.
// Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>

// The 256-entry table: entry i is i run through 8 steps of "shift right by one, then XOR
// 0xEDB88320 if the bit shifted out was 1". Built at compile time, so it is always ready.
const std::uint32_t* crc32Table();

// The CRC-32 register after the bytes; start at 0xFFFFFFFF and complement at the end for the
// checksum (0x352441C2 for "abc").
std::uint32_t crc32Update(std::uint32_t crc, const void* bytes, std::size_t count);
