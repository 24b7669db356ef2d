// The archive reader: finds one entry of a RAR 1.5-2.0 archive by name, decrypts and
// decompresses it and checks its CRC-32. One lookup at a time through a single shared working
// state. Every rejection passes through one point that records a reason (never the password).
// Standard library only.
#pragma once

#include "datafile/ArchiveCipher.h"
#include "datafile/ArchiveFormat.h"
#include "datafile/BitInput.h"
#include "datafile/Unpacker.h"

#include <cstdint>
#include <memory>
#include <vector>

// 1 with the entry's bytes (a malloc'd buffer the caller frees with std::free, never null on
// success) and their count when the entry was found and passed its CRC check; else 0 with
// null and 0. `password` may be null for none.
int extractArchiveEntry(unsigned char** outData, std::uint32_t* outSize, const char* entryName,
                        const char* archiveName, const char* password);

// 0 when the names match: letters a-z compare as A-Z, and '\', '/' and '_' all compare alike.
int compareEntryNames(const char* wanted, const char* stored);

// Failures that mean the archive simply has no such entry (the loose file is the normal
// answer); every other failure says why an archive or an entry could not be read.
inline constexpr const char* kReadNoArchive = kWalkNoArchive;
inline constexpr const char* kReadNoEntry = "entry not found";
inline constexpr const char* kReadOutOfMemory = "out of memory";
inline constexpr const char* kReadCrcMismatch = "CRC mismatch";
inline constexpr const char* kReadCrcAfterDamage =
    "CRC mismatch after a damaged earlier entry of the solid stream";

class ArchiveReader : public PackedSource {
public:
    static constexpr int kArchiveNameMax = 255;

    // The lookup behind extractArchiveEntry; `output` receives the entry's bytes on success.
    bool extract(std::vector<std::uint8_t>& output, const char* entryName, const char* archiveName,
                 const char* password);

    // Up to `count` bytes of the current entry's packed data, decrypted when the entry is
    // encrypted with version 20 or later; 0 when no archive is open or nothing is left.
    std::uint32_t readPackedData(std::uint8_t* destination, std::uint32_t count) override;

    // Why the last lookup failed (empty after a success); for tests and tools.
    const char* failure() const { return failure_; }
    // Records why a lookup that found its entry could still not hand it over.
    void noteFailure(const char* reason) { failure_ = reason; }

private:
    bool lookup();
    bool fail(const char* reason);
    bool extractEntry();
    void endLookup();

    ArchiveWalk walk_;
    BlockHeader header_{};
    bool found_ = false;
    std::vector<std::uint8_t>* output_ = nullptr;
    std::unique_ptr<std::uint8_t[]> window_;

    char wantedName_[kEntryNameMax + 1] = {};
    char archiveName_[kArchiveNameMax + 1] = {};
    char password_[kArchivePasswordMax + 1] = {};

    std::int32_t encryptionVersion_ = 0;
    ArchiveCipher cipher_{};
    std::uint32_t packedLeft_ = 0;
    bool decompressedBefore_ = false; // an entry of this lookup went through the decompressor
    bool damagedBefore_ = false;      // an earlier entry of this lookup was found damaged
    bool busy_ = false;

    Unpacker unpacker_;
    const char* failure_ = "";
};

// The program's one reader.
ArchiveReader& archiveReader();
