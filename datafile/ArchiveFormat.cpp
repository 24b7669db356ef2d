// Parsing of the archive's fixed-layout headers.
#include "datafile/ArchiveFormat.h"

#include <cstring>

namespace {

std::uint16_t load16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t load32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

BlockHeader parseBlockHeader(const unsigned char* bytes, int count) {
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
