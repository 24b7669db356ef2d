// The RAR 1.5-2.0 archive layout as this project reads and writes it: markers, header sizes,
// block types and flags, and the parsing of a block header. Standard library only.
#pragma once

#include <cstdint>

// Format notes: an archive is a 7-byte marker, a main header of at least 13 bytes, then blocks.
// Every block begins with CRC(2) type(1) flags(2) header size(2); a block with flag 0x8000
// carries that many bytes of data after its header, counted by the 32-bit word at offset 7.
// A file entry's header continues with the sizes, CRC-32, time, version, method, name size
// and attributes (32 fixed bytes), then the name; anything the header holds after the name
// (such as a file comment) ends at the header size, where the entry's packed data begins.
constexpr int kArchiveMarkerSize = 7;
constexpr unsigned char kRarMarker[kArchiveMarkerSize] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char kFerloxMarker[kArchiveMarkerSize] = {'F', 'e', 'r', 'l', 'o', 'x', '!'};

constexpr int kMainHeaderSize = 13;      // CRC, type, flags, size, two reserved words
constexpr int kBlockHeaderMinSize = 7;   // CRC, type, flags, size
constexpr int kFileHeaderFixedSize = 32; // the file header up to its name
constexpr int kEntryNameMax = 259;       // bytes of a name taken into account

constexpr std::uint8_t kBlockMain = 0x73;
constexpr std::uint8_t kBlockFile = 0x74;
constexpr std::uint8_t kBlockSub = 0x77;

constexpr std::uint16_t kMainFlagSolid = 0x0008;

constexpr std::uint16_t kFlagHasData = 0x8000;     // packed size bytes follow the header
constexpr std::uint16_t kFlagEncrypted = 0x0004;   // file entry: data under the password
constexpr std::uint16_t kFlagComment = 0x0008;     // file entry: comment after the name
constexpr std::uint16_t kFlagSolid = 0x0010;       // file entry: continues the solid stream
constexpr std::uint16_t kFlagUnicodeName = 0x0200; // name: plain name, zero, encoded name
constexpr std::uint16_t kFlagWindowMask = 0x00E0;  // all three bits set: a directory
constexpr std::uint16_t kFlagDirectory = 0x00E0;

constexpr std::uint8_t kMethodStored = 0x30; // '0'; any other method is the RAR 2.0 method
constexpr std::uint8_t kVersionMin = 13;     // versions needed to extract that are accepted
constexpr std::uint8_t kVersionMax = 20;
constexpr std::uint8_t kCipherVersion = 20; // the first version whose encryption is decrypted

// One block header, read in the layout of a file header (only the first 11 bytes mean
// anything for other blocks).
struct BlockHeader {
    std::uint16_t headerCrc;
    std::uint8_t type;
    std::uint16_t flags;
    std::uint16_t headerSize;
    std::uint32_t packedSize;
    std::uint32_t unpackedSize;
    std::uint8_t hostSystem;
    std::uint32_t fileCrc;
    std::uint32_t fileTime;
    std::uint8_t version;
    std::uint8_t method;
    std::uint16_t nameSize;
    std::uint32_t attributes;
};

// The header in the first `count` bytes (missing bytes read as zeros).
BlockHeader parseBlockHeader(const unsigned char* bytes, int count);

// True when the 7 bytes are either accepted marker.
bool isArchiveMarker(const unsigned char* bytes);

// Where the block after this one starts.
inline std::uint64_t nextBlockStart(std::uint64_t blockStart, const BlockHeader& h) {
    return blockStart + h.headerSize + ((h.flags & kFlagHasData) ? h.packedSize : 0u);
}

inline bool isDirectoryEntry(const BlockHeader& h) {
    return (h.flags & kFlagWindowMask) == kFlagDirectory;
}
