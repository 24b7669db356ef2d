// Writes an archive in the RAR 2.0 layout: the marker, the main header and one file entry per
// input, stored or compressed, optionally solid and encrypted. Entries go out one at a time, so
// that packing holds one file and its packed bytes, never the whole archive. Uses the archive
// reader's CRC-32 and cipher; standard library otherwise.
#pragma once

#include "datafile/ArchiveCipher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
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

class StreamEncoder;

// The archive's bytes, handed over in order as they are made.
using ArchiveOutput = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

class ArchiveWriter {
public:
    // Writes the marker and the main header. Fails (throws a standard string) when the password
    // is longer than 127 characters or holds a zero byte.
    ArchiveWriter(const PackOptions& options, ArchiveOutput output);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Packs one file and writes its entry. Fails (throws a standard string) when its name is
    // empty, too long, or names the same entry as an earlier one once folded as the reader folds
    // names, or when the file is too large for the format; nothing is written then.
    EntryReport add(const ArchiveInput& input);

private:
    void writeData(const std::uint8_t* bytes, std::size_t count, std::size_t paddedCount);

    PackOptions options_;
    ArchiveOutput output_;
    int level_;
    bool encrypt_;
    ArchiveCipher keys_{}; // the cipher as the password sets it up; every entry starts from it
    std::unique_ptr<StreamEncoder> encoder_;
    std::set<std::string> names_;    // folded names of the entries so far
    std::uint64_t packedBefore_ = 0; // input bytes of the entries before this one
    bool streamStarted_ = false;     // a compressed entry has been written (solid archives)
    bool first_ = true;
};

// Fails (throws a standard string) as ArchiveWriter::add would for any of these names: empty,
// too long, or two naming the same entry. For checking a list before packing it.
void checkEntryNames(const std::vector<std::string>& storedNames);

// The whole archive in memory, with what happened to each entry when `reports` is given. Fails
// as the writer does, before any packing.
std::vector<std::uint8_t> buildArchive(const std::vector<ArchiveInput>& inputs,
                                       const PackOptions& options,
                                       std::vector<EntryReport>* reports = nullptr);

// The MS-DOS date and time of a moment given in local calendar fields (clamped to 1980..2107).
std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second);

} // namespace packer
