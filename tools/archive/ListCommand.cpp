// grumblefern-archive l: one line per file entry with its size, packed size, method,
// version needed and flags. Exit status 0 when the walk reached the archive's end; 1, after
// listing what could be read, when the archive is damaged or cut short.
#include "tools/archive/Commands.h"

#include "datafile/ArchiveDirectory.h"

#include <cstdio>
#include <string>

namespace {

// The name with control bytes shown as '?', so a damaged archive cannot drive the terminal.
std::string printable(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            c = '?';
        }
    }
    return out;
}

std::string describeFlags(const BlockHeader& h) {
    std::string out;
    if (isDirectoryEntry(h)) {
        out += " directory";
    }
    if (h.flags & kFlagEncrypted) {
        out += " encrypted";
    }
    if (h.flags & kFlagSolid) {
        out += " solid";
    }
    if (h.flags & kFlagComment) {
        out += " comment";
    }
    if (h.flags & kFlagUnicodeName) {
        out += " unicode-name";
    }
    return out;
}

} // namespace

int runList(int argc, char** argv) {
    if (argc == 2 && isHelp(argv[1])) {
        std::fputs(kListUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kListUsage, stderr);
        return 2;
    }
    ArchiveListing listing;
    const bool complete = listArchiveEntries(argv[1], listing);
    if (!listing.error.empty() && listing.entries.empty() && !complete) {
        std::fprintf(stderr, "grumblefern-archive: %s: %s\n", argv[1], listing.error.c_str());
        return 1;
    }
    std::printf("%s%s\n", argv[1], (listing.mainFlags & kMainFlagSolid) ? " (solid)" : "");
    std::printf("%10s %10s %-6s %3s %6s %8s  %s\n", "size", "packed", "method", "ver", "flags",
                "crc32", "name");
    for (const ArchiveEntryInfo& e : listing.entries) {
        const BlockHeader& h = e.header;
        char method[8];
        if (h.method == kMethodStored) {
            std::snprintf(method, sizeof method, "stored");
        } else {
            std::snprintf(method, sizeof method, "m%d", h.method >= 0x30 ? h.method - 0x30 : -1);
        }
        std::printf("%10u %10u %-6s %3u 0x%04X %08X  %s%s\n", static_cast<unsigned>(h.unpackedSize),
                    static_cast<unsigned>(h.packedSize), method, static_cast<unsigned>(h.version),
                    static_cast<unsigned>(h.flags), static_cast<unsigned>(h.fileCrc),
                    printable(e.name).c_str(), describeFlags(h).c_str());
    }
    if (!complete) {
        std::fprintf(stderr, "grumblefern-archive: %s: %s\n", argv[1], listing.error.c_str());
        return 1;
    }
    return 0;
}
