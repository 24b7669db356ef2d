// The archive reader: finds one entry of a RAR 1.5-2.0 archive by name (or walks them all),
// decrypts and decompresses it and checks its CRC-32. One lookup at a time through a single shared
// working state. Every rejection passes through one point that records a reason (never the
// password). Standard library only.
#pragma once

#include "datafile/ArchiveCipher.h"
#include "datafile/ArchiveFormat.h"
#include "datafile/BitInput.h"
#include "datafile/EntrySink.h"
#include "datafile/Unpacker.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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
inline constexpr const char* kReadWrongPassword = "wrong password or damaged data";
inline constexpr const char* kReadNoPassword = "the entry is encrypted and no password was given";
inline constexpr const char* kReadCrcAfterDamage =
    "CRC mismatch after a damaged earlier entry of the solid stream";

// What extractAll does with each file entry it meets.
class EntryVisitor {
public:
    // The sink for this entry's bytes, or null to pass over it.
    virtual EntrySink* open(const std::string& name, const BlockHeader& header) = 0;
    // How the entry given a sink ended: null when its bytes passed the CRC check, else why not.
    virtual void close(const char* failure) = 0;

protected:
    ~EntryVisitor() = default;
};

class ArchiveReader : public PackedSource {
public:
    static constexpr int kArchiveNameMax = 255;

    // The lookup behind extractArchiveEntry: the entry's bytes go to `sink` (told their size
    // first) as they are produced; true when the entry was found and passed its CRC check.
    bool extract(EntrySink& sink, const char* entryName, const char* archiveName,
                 const char* password);

    // Every file entry of the archive in one pass (a solid stream is decoded once): `visitor`
    // gives a sink per entry and hears how each ended. False when the walk itself failed
    // (the archive is missing or its blocks are damaged; failure() says why).
    bool extractAll(EntryVisitor& visitor, const char* archiveName, const char* password);

    // Up to `count` bytes of the current entry's packed data, decrypted when the entry is
    // encrypted with version 20 or later; 0 when no archive is open or nothing is left.
    std::uint32_t readPackedData(std::uint8_t* destination, std::uint32_t count) override;

    // Why the last lookup failed (empty after a success); for tests and tools.
    const char* failure() const { return failure_; }

private:
    bool start(const char* archiveName, const char* password);
    bool lookup(EntrySink& sink);
    bool walkAll(EntryVisitor& visitor);
    bool openArchive();
    bool fail(const char* reason);
    bool extractEntry(EntrySink* sink);
    bool copyStored(EntrySink& sink);
    const char* crcFailure() const;
    void endLookup();

    ArchiveWalk walk_;
    BlockHeader header_{};
    struct Freer {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Freer> window_;

    char wantedName_[kEntryNameMax + 1] = {};
    char archiveName_[kArchiveNameMax + 1] = {};
    char password_[kArchivePasswordMax + 1] = {};

    std::int32_t encryptionVersion_ = 0;
    ArchiveCipher cipher_{};
    ArchiveCipher passwordKeys_{}; // the keys as the password sets them up, for this lookup
    bool havePasswordKeys_ = false;
    std::uint32_t packedLeft_ = 0;
    bool decompressedBefore_ = false; // an entry of this lookup went through the decompressor
    bool damagedBefore_ = false;      // an earlier entry of this lookup was found damaged
    bool busy_ = false;

    Unpacker unpacker_;
    const char* failure_ = "";
};

// The program's one reader.
ArchiveReader& archiveReader();
