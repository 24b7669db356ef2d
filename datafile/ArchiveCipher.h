// The RAR 2.0 block cipher: a key set up from a password and a 32-round cipher over 16-byte
// blocks whose key changes after every block. The archive reader decrypts entries with it; the
// archive packer encrypts with it. Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>

// Format notes: a block is four little-endian 32-bit words. After each block, encrypted or
// decrypted, the key words are mixed with the CRC-32 table entries of the block's ciphertext
// bytes, so the blocks of one entry go through the cipher in order, each exactly once.
constexpr int kArchiveCipherBlockSize = 16;
constexpr int kArchivePasswordMax = 255; // characters of a password taken into the key

// Key and substitution table; one per entry being encrypted or decrypted.
struct ArchiveCipher {
    std::uint32_t key[4];
    std::uint8_t substitution[256]; // a permutation of 0..255
};

// Sets the key and table from a zero-terminated password (at most 255 characters are used).
void initArchiveKeys(ArchiveCipher& cipher, const char* password);

// Encrypts 16 bytes in place and updates the key.
void encryptArchiveBlock(ArchiveCipher& cipher, std::uint8_t* block);

// Decrypts 16 bytes in place and updates the key.
void decryptArchiveBlock(ArchiveCipher& cipher, std::uint8_t* block);

// Overwrites the key and table with zeros, so nothing derived from a password stays behind.
void clearArchiveCipher(ArchiveCipher& cipher);

// Overwrites `count` bytes with zeros in a way the optimiser keeps (for secrets).
void clearSecret(void* bytes, std::size_t count);
