// Parsing of the archive's fixed-layout headers, the block walk and the name folding.
#include "datafile/ArchiveFormat.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Built from single bytes, so neither alignment nor the host's byte order matters: 0x0D 0x00 gives
// 13.
std::uint16_t load16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t load32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

BlockHeader parseBlockHeader(const unsigned char* bytes, int count) {
    // Starts zeroed, so a short header still parses at the fixed offsets: with 7 bytes, packedSize
    // and all later fields come out 0.
    unsigned char b[kFileHeaderFixedSize] = {};
    if (count > 0) {
        std::memcpy(
            b, bytes,
            static_cast<std::size_t>(count < kFileHeaderFixedSize ? count : kFileHeaderFixedSize));
    }
    BlockHeader h;
    h.headerCrc = load16(b);
    h.type = b[2];
    h.flags = load16(b + 3);
    h.headerSize = load16(b + 5);
    h.packedSize = load32(b + 7);
    h.unpackedSize = load32(b + 11);
    h.hostSystem = b[15];
    h.fileCrc = load32(b + 16);
    h.fileTime = load32(b + 20);
    h.version = b[24];
    h.method = b[25];
    h.nameSize = load16(b + 26);
    h.attributes = load32(b + 28);
    return h;
}

bool isArchiveMarker(const unsigned char* bytes) {
    return std::memcmp(bytes, kRarMarker, kArchiveMarkerSize) == 0 ||
           std::memcmp(bytes, kFerloxMarker, kArchiveMarkerSize) == 0;
}

std::string foldEntryName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        c = static_cast<char>(foldNameByte(static_cast<unsigned char>(c)));
    }
    return folded;
}

// Keeps only the pointer, so the reason must outlive the walk, as string literals do.
bool ArchiveWalk::fail(const char* reason) {
    failure_ = reason;
    return false;
}

// fseek takes a long, 32 bits on some platforms, so a larger position is refused rather than
// wrapped. Leaves failure_ to the caller.
bool ArchiveWalk::seekTo(std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
        return false;
    }
    return std::fseek(file_.get(), static_cast<long>(position), SEEK_SET) == 0;
}

// Sets the positions next() relies on, so next() may follow only a successful open.
bool ArchiveWalk::open(const char* archiveName) {
    failure_ = "";
    header_ = BlockHeader{};
    name_.clear();
    file_.reset(std::fopen(archiveName, "rb"));
    if (!file_) {
        return fail(errno == ENOENT ? kWalkNoArchive : kWalkCannotOpen);
    }
    // The size tells a clean end from blocks whose data the file does not hold.
    if (std::fseek(file_.get(), 0, SEEK_END) != 0) {
        return fail(kWalkCannotOpen);
    }
    const long size = std::ftell(file_.get());
    if (size < 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
        return fail(kWalkCannotOpen);
    }
    fileSize_ = static_cast<std::uint64_t>(size);
    unsigned char marker[kArchiveMarkerSize];
    if (std::fread(marker, 1, sizeof marker, file_.get()) != sizeof marker ||
        !isArchiveMarker(marker)) {
        return fail(kWalkNotArchive);
    }
    unsigned char mainHeader[kMainHeaderSize];
    if (std::fread(mainHeader, 1, sizeof mainHeader, file_.get()) != sizeof mainHeader) {
        return fail(kWalkMainShort);
    }
    const BlockHeader main = parseBlockHeader(mainHeader, kMainHeaderSize);
    mainFlags_ = main.flags;
    // A smaller size would place the first block inside the header just read; the smallest
    // accepted, 13, places it at 7 + 13 = 20.
    if (main.headerSize < kMainHeaderSize) {
        return fail(kWalkMainSmall);
    }
    // The bytes of the main header beyond its first 13 (an archive comment) are skipped.
    nextBlock_ = kArchiveMarkerSize + static_cast<std::uint64_t>(main.headerSize);
    return true;
}

// Seeks to the block start computed last time, so callers may read packed data between calls
// without disturbing the walk.
bool ArchiveWalk::next() {
    name_.clear();
    if (!file_) {
        return false;
    }
    blockStart_ = nextBlock_;
    if (blockStart_ == fileSize_) {
        return false;
    }
    if (blockStart_ > fileSize_) {
        return fail(kWalkCut);
    }
    if (!seekTo(blockStart_)) {
        return fail(kWalkPastEnd);
    }
    unsigned char raw[kFileHeaderFixedSize];
    // A short read is no error yet: a last block that is not a file entry may have fewer than 32
    // bytes left.
    const auto got = static_cast<int>(std::fread(raw, 1, sizeof raw, file_.get()));
    if (got < kBlockHeaderMinSize) {
        return fail(kWalkBlockShort);
    }
    header_ = parseBlockHeader(raw, got);
    // With a size of 0 and no data the next block would be this one again, and the walk would not
    // end.
    if (header_.headerSize < kBlockHeaderMinSize) {
        return fail(kWalkBlockSmall);
    }
    // Always beyond this block's start: the walk never goes back.
    nextBlock_ = nextBlockStart(blockStart_, header_);
    if (header_.type != kBlockFile) {
        return true;
    }
    // The first test covers bytes really read, the second the size the header claims; either can
    // be short alone.
    if (got < kFileHeaderFixedSize || header_.headerSize < kFileHeaderFixedSize) {
        return fail(kWalkFileShort);
    }
    // With a header size of 40, a name of 8 bytes fits and one of 9 is refused.
    if (kFileHeaderFixedSize + header_.nameSize > header_.headerSize) {
        return fail(kWalkNameLong);
    }
    name_.resize(header_.nameSize);
    // All 32 fixed bytes were read, so the file already stands at the name.
    if (std::fread(name_.data(), 1, name_.size(), file_.get()) != name_.size()) {
        return fail(kWalkNameShort);
    }
    // Cutting the name leaves the data position alone, since dataStart() counts from the header
    // size.
    const std::size_t zero = name_.find('\0');
    if (zero != std::string::npos) {
        name_.resize(zero);
    }
    return true;
}
