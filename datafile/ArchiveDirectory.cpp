// The block walk for listings.
#include "datafile/ArchiveDirectory.h"

#include <cstdio>
#include <limits>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool failWith(ArchiveListing& listing, const char* error) {
    listing.error = error;
    return false;
}

} // namespace

bool listArchiveEntries(const char* archiveName, ArchiveListing& listing) {
    listing = ArchiveListing{};
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(archiveName, "rb"));
    if (!file) {
        return failWith(listing, "cannot open the archive");
    }
    unsigned char marker[kArchiveMarkerSize];
    if (std::fread(marker, 1, sizeof marker, file.get()) != sizeof marker ||
        !isArchiveMarker(marker)) {
        return failWith(listing, "not a RAR 1.5-2.0 archive");
    }
    unsigned char mainHeader[kMainHeaderSize];
    if (std::fread(mainHeader, 1, sizeof mainHeader, file.get()) != sizeof mainHeader) {
        return failWith(listing, "main header cut short");
    }
    const BlockHeader main = parseBlockHeader(mainHeader, kMainHeaderSize);
    listing.mainFlags = main.flags;
    if (main.headerSize < kMainHeaderSize) {
        return failWith(listing, "main header size below 13");
    }
    std::uint64_t blockStart = kArchiveMarkerSize + static_cast<std::uint64_t>(main.headerSize);
    for (;;) {
        if (blockStart > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(file.get(), static_cast<long>(blockStart), SEEK_SET) != 0) {
            return failWith(listing, "block beyond the end of the file");
        }
        unsigned char raw[kFileHeaderFixedSize];
        const auto got = static_cast<int>(std::fread(raw, 1, sizeof raw, file.get()));
        if (got == 0) {
            return true;
        }
        if (got < kBlockHeaderMinSize) {
            return failWith(listing, "block header cut short");
        }
        const BlockHeader h = parseBlockHeader(raw, got);
        if (h.headerSize < kBlockHeaderMinSize) {
            return failWith(listing, "block header size below 7");
        }
        if (h.type == kBlockFile) {
            if (got < kFileHeaderFixedSize || h.headerSize < kFileHeaderFixedSize ||
                kFileHeaderFixedSize + h.nameSize > h.headerSize) {
                return failWith(listing, "file header damaged");
            }
            std::string name(h.nameSize, '\0');
            if (std::fread(name.data(), 1, name.size(), file.get()) != name.size()) {
                return failWith(listing, "entry name cut short");
            }
            name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
            listing.entries.push_back({std::move(name), h});
        }
        blockStart = nextBlockStart(blockStart, h);
    }
}
