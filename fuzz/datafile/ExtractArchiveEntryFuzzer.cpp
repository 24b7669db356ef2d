// Fuzz target: the input is an archive file. It is written to a file in memory, listed, and each
// listed entry (and one missing name) is looked up with and without the seeds' password. Every
// lookup must end cleanly with the 1/0 contract kept. Archives whose entries ask for more than 8
// KiB in all are passed over, and libFuzzer makes no input over 16 KiB, so that each input runs
// in about a millisecond.
#include "datafile/ArchiveDirectory.h"
#include "datafile/ArchiveReader.h"
#include "fuzz/support/InputLength.h"
#include "fuzz/support/MemoryFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInput = 1u << 14; // larger inputs only slow the search down
constexpr std::size_t kMaxLookups = 2;      // entries looked up per input
// What the listed entries may ask to unpack, all together: a forged size would have the
// decoder run for as long as the packed bits last (a lookup in a solid archive decodes every
// entry before the wanted one), and the corners of the decoder lie in the first bytes.
constexpr std::uint64_t kMaxUnpacked = 1u << 13;

fuzzsupport::MemoryFile& archiveFile() {
    static fuzzsupport::MemoryFile file("extract-archive-entry.rar");
    return file;
}

void lookUp(const char* name, const char* password) {
    unsigned char* data = reinterpret_cast<unsigned char*>(&data);
    std::uint32_t size = 0xDEADBEEF;
    const int result = extractArchiveEntry(&data, &size, name, archiveFile().path(), password);
    if (result == 1) {
        if (data == nullptr) {
            std::abort();
        }
        // Touch every byte handed over, so a short buffer shows.
        volatile unsigned char sink = 0;
        for (std::uint32_t i = 0; i < size; ++i) {
            sink = sink ^ data[i];
        }
        std::free(data);
    } else if (result != 0 || data != nullptr || size != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::limitInputLength(argc, argv, kMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    archiveFile().set(bytes, size);

    ArchiveListing listing;
    listArchiveEntries(archiveFile().path(), listing);
    std::uint64_t unpacked = 0;
    for (const ArchiveEntryInfo& e : listing.entries) {
        unpacked += e.header.unpackedSize;
    }
    if (unpacked > kMaxUnpacked) {
        return 0;
    }
    std::size_t lookups = 0;
    for (const ArchiveEntryInfo& e : listing.entries) {
        if (lookups++ == kMaxLookups) {
            break;
        }
        lookUp(e.name.c_str(), "password");
        if (e.header.flags & kFlagEncrypted) {
            lookUp(e.name.c_str(), nullptr);
        }
    }
    lookUp("no such entry", "password");
    return 0;
}
