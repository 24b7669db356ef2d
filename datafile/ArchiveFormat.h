// The RAR 1.5-2.0 archive layout as this project reads and writes it: markers, header sizes,
// block types and flags, the parsing of a block header, the walk over an archive's blocks and
// the folding of entry names. Touches the archive file it walks; standard library otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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

// A name byte as names compare: '\\' and '/' as '_', ASCII letters a-z as A-Z.
inline unsigned char foldNameByte(unsigned char c) {
    if (c == '\\' || c == '/') {
        return '_';
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned char>(c - 'a' + 'A');
    }
    return c;
}

// The whole name folded byte by byte.
std::string foldEntryName(const std::string& name);

// Why a walk stopped (ArchiveWalk::failure()).
inline constexpr const char* kWalkNoArchive = "archive not found";
inline constexpr const char* kWalkCannotOpen = "archive cannot be opened";
inline constexpr const char* kWalkCut = "archive cut short";
inline constexpr const char* kWalkNotArchive = "not an archive";
inline constexpr const char* kWalkMainShort = "main header short";
inline constexpr const char* kWalkMainSmall = "main header size below 13";
inline constexpr const char* kWalkBlockShort = "block header short";
inline constexpr const char* kWalkBlockSmall = "block header size below 7";
inline constexpr const char* kWalkFileShort = "file header short";
inline constexpr const char* kWalkNameLong = "name runs past its header";
inline constexpr const char* kWalkNameShort = "name short";
inline constexpr const char* kWalkPastEnd = "block past the end";

// The walk over an archive's blocks from the first on: each block header, and for a file
// entry its name. Every block found damaged ends the walk with a reason.
class ArchiveWalk {
public:
    // Opens the archive and reads its marker and main header; false with failure() set.
    bool open(const char* archiveName);

    // Moves to the next block; false at the archive's clean end (failure() empty) or when the
    // block is damaged (failure() says why). A file entry's name has been read.
    bool next();

    std::uint16_t mainFlags() const { return mainFlags_; }
    const BlockHeader& header() const { return header_; }
    bool isFile() const { return header_.type == kBlockFile; }
    // The file entry's stored name, up to a zero byte (flag 0x0200 adds an encoded form after).
    const std::string& name() const { return name_; }
    // Where the block's packed data starts.
    std::uint64_t dataStart() const { return blockStart_ + header_.headerSize; }
    const char* failure() const { return failure_; }

    // The open archive, positioned for reading the current block's data after seekToData().
    std::FILE* file() const { return file_.get(); }
    bool seekToData() { return seekTo(dataStart()); }

    void close() { file_.reset(); }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    bool fail(const char* reason);
    bool seekTo(std::uint64_t position);

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::uint16_t mainFlags_ = 0;
    BlockHeader header_{};
    std::string name_;
    std::uint64_t blockStart_ = 0;
    std::uint64_t nextBlock_ = 0;
    std::uint64_t fileSize_ = 0;
    const char* failure_ = "";
};
