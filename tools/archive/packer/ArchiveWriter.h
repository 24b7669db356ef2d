// Writes an archive in the RAR 2.0 layout: the marker, the main header and one file entry per
// input, stored or compressed, optionally solid and encrypted. Uses the archive reader's CRC-32
// and cipher; standard library otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace packer {

// One file to put into the archive.
struct ArchiveInput {
    std::string storedName;          // path parts separated by '\'
    std::vector<std::uint8_t> data;  // the file's bytes
    std::uint32_t dosTime = 0;       // modification time, MS-DOS date and time
    std::uint32_t attributes = 0x20; // MS-DOS attributes
};

struct PackOptions {
    int level = 3;        // 0 stores every entry; 1 (fast) to 5 (smallest) compress
    bool solid = false;   // one compressed stream through all entries
    std::string password; // empty: not encrypted
    // Told the bytes of input packed so far, now and then (a progress bar); may be empty.
    std::function<void(std::uint64_t)> progress;
};

// What happened to one entry.
struct EntryReport {
    std::uint8_t method = 0;      // 0x30 stored, 0x31..0x35 compressed
    std::uint32_t packedSize = 0; // bytes after the header, cipher padding included
    std::uint64_t audioBytes = 0; // bytes coded in audio mode
    std::uint64_t lzBytes = 0;    // bytes coded in LZ mode
};

// Builds the archive. Fails (throws a standard string) when a name is empty, too long, or
// names the same entry as another once folded as the reader folds names, when a file is too
// large for the format, or when the password is longer than 127 characters.
std::vector<std::uint8_t> buildArchive(const std::vector<ArchiveInput>& inputs,
                                       const PackOptions& options,
                                       std::vector<EntryReport>* reports = nullptr);

// The MS-DOS date and time of a moment given in local calendar fields (clamped to 1980..2107).
std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second);

} // namespace packer
