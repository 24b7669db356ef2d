// Fuzz target: the input is an archive file. It is written to a temporary file under the
// archive's name, listed, and each listed entry (and one missing name) is looked up with and
// without the seeds' password. Every lookup must end cleanly with the 1/0 contract kept.
#include "datafile/ArchiveDirectory.h"
#include "datafile/ArchiveReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxInput = 1u << 16; // larger inputs only slow the search down
constexpr std::size_t kMaxLookups = 4;      // entries looked up per input

const std::string& archivePath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp ? tmp : "/tmp") + "/quillmoss-fuzz-" + std::to_string(getpid());
    }();
    return path;
}

void lookUp(const char* name, const char* password) {
    unsigned char* data = reinterpret_cast<unsigned char*>(&data);
    std::uint32_t size = 0xDEADBEEF;
    const int result = extractArchiveEntry(&data, &size, name, archivePath().c_str(), password);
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    std::FILE* f = std::fopen(archivePath().c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    if (size > 0) {
        std::fwrite(bytes, 1, size, f);
    }
    std::fclose(f);

    ArchiveListing listing;
    listArchiveEntries(archivePath().c_str(), listing);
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
    std::remove(archivePath().c_str());
    return 0;
}
