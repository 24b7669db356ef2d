// The archive lookup: the block walk, name matching, stored and compressed entries, solid
// streams, decryption of the packed data and the CRC check. Touches the archive file only.
#include "datafile/ArchiveReader.h"

#include "datafile/Crc32.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Stored entries are copied in slices of this size (a multiple of the cipher block).
constexpr std::uint32_t kStoredSlice = 1u << 16;
// Output is reserved up to this much ahead; beyond it it grows as bytes come, so a forged
// unpacked size costs nothing.
constexpr std::uint32_t kOutputReserveMax = 1u << 20;

// Length of a zero-terminated string, counted up to `max` at most.
std::size_t boundedLength(const char* s, std::size_t max) {
    std::size_t length = 0;
    while (length < max && s[length] != '\0') {
        ++length;
    }
    return length;
}

// Copies a zero-terminated string of at most `max` characters; false when it is longer.
bool copyBounded(char* destination, const char* source, std::size_t max) {
    const std::size_t length = boundedLength(source, max + 1);
    if (length > max) {
        return false;
    }
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return true;
}

} // namespace

int compareEntryNames(const char* wanted, const char* stored) {
    const auto* a = reinterpret_cast<const unsigned char*>(wanted);
    const auto* b = reinterpret_cast<const unsigned char*>(stored);
    for (;; ++a, ++b) {
        const unsigned char x = foldNameByte(*a);
        const unsigned char y = foldNameByte(*b);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        if (x == '\0') {
            return 0;
        }
    }
}

ArchiveReader& archiveReader() {
    static ArchiveReader reader;
    return reader;
}

int extractArchiveEntry(unsigned char** outData, std::uint32_t* outSize, const char* entryName,
                        const char* archiveName, const char* password) {
    if (outData != nullptr) {
        *outData = nullptr;
    }
    if (outSize != nullptr) {
        *outSize = 0;
    }
    if (outData == nullptr || outSize == nullptr) {
        return 0;
    }
    std::vector<std::uint8_t> output;
    if (!archiveReader().extract(output, entryName, archiveName, password)) {
        return 0;
    }
    // Never a null buffer on success, even for an empty entry.
    auto* data = static_cast<unsigned char*>(std::malloc(output.empty() ? 1 : output.size()));
    if (data == nullptr) {
        archiveReader().noteFailure(kReadOutOfMemory);
        return 0;
    }
    if (!output.empty()) {
        std::memcpy(data, output.data(), output.size());
    }
    *outData = data;
    *outSize = static_cast<std::uint32_t>(output.size());
    return 1;
}

bool ArchiveReader::fail(const char* reason) {
    failure_ = reason;
    return false;
}

bool ArchiveReader::extract(std::vector<std::uint8_t>& output, const char* entryName,
                            const char* archiveName, const char* password) {
    output.clear();
    if (busy_) {
        return fail("lookup already running");
    }
    if (entryName == nullptr || archiveName == nullptr) {
        return fail("no entry or archive name");
    }
    failure_ = "";
    busy_ = true;
    bool ok = false;
    if (!copyBounded(wantedName_, entryName, kEntryNameMax)) {
        fail("entry name too long");
    } else if (!copyBounded(archiveName_, archiveName, kArchiveNameMax)) {
        fail("archive name too long");
    } else {
        // A longer password is taken up to the cipher's limit, as the key set-up does.
        const std::size_t length = password ? boundedLength(password, kArchivePasswordMax) : 0;
        if (length > 0) {
            std::memcpy(password_, password, length);
        }
        password_[length] = '\0';
        output_ = &output;
        try {
            ok = lookup();
        } catch (const std::bad_alloc&) {
            ok = fail(kReadOutOfMemory);
        }
    }
    endLookup();
    if (!ok) {
        std::vector<std::uint8_t>().swap(output);
    }
    busy_ = false;
    return ok;
}

void ArchiveReader::endLookup() {
    clearSecret(password_, sizeof password_);
    clearArchiveCipher(cipher_);
    walk_.close();
    window_.reset();
    output_ = nullptr;
    found_ = false;
    encryptionVersion_ = 0;
    packedLeft_ = 0;
}

bool ArchiveReader::lookup() {
    decompressedBefore_ = false;
    damagedBefore_ = false;
    if (!walk_.open(archiveName_)) {
        return fail(walk_.failure());
    }
    window_.reset(new (std::nothrow) std::uint8_t[kWindowSize]);
    if (!window_) {
        return fail(kReadOutOfMemory);
    }
    const bool solid = (walk_.mainFlags() & kMainFlagSolid) != 0;
    for (;;) {
        if (!walk_.next()) {
            return fail(*walk_.failure() != '\0' ? walk_.failure() : kReadNoEntry);
        }
        header_ = walk_.header();
        if (header_.type == kBlockSub) {
            return fail("sub-block before the entry");
        }
        if (!walk_.isFile() || isDirectoryEntry(header_)) {
            continue;
        }
        // Names compare on their first 259 bytes.
        found_ = compareEntryNames(wantedName_, walk_.name().substr(0, kEntryNameMax).c_str()) == 0;
        if (found_) {
            output_->clear();
            output_->reserve(std::min(header_.unpackedSize, kOutputReserveMax));
        }
        if ((found_ || solid) && !extractEntry()) {
            return false;
        }
        if (found_) {
            return true;
        }
    }
}

bool ArchiveReader::extractEntry() {
    if (header_.version < kVersionMin || header_.version > kVersionMax) {
        return fail("version needed outside 13 to 20");
    }
    encryptionVersion_ = 0;
    if (password_[0] != '\0' && (header_.flags & kFlagEncrypted) != 0) {
        encryptionVersion_ = header_.version;
        initArchiveKeys(cipher_, password_);
    }
    if (!walk_.seekToData()) {
        return fail("entry data past the end");
    }
    packedLeft_ = header_.packedSize;

    if (header_.method == kMethodStored) {
        if (found_) {
            std::uint32_t left = std::min(header_.unpackedSize, header_.packedSize);
            while (left > 0) {
                const std::uint32_t slice = std::min(left, kStoredSlice);
                const std::size_t at = output_->size();
                output_->resize(at + slice);
                const std::uint32_t got = readPackedData(output_->data() + at, slice);
                output_->resize(at + got);
                if (got < slice) {
                    break;
                }
                left -= slice;
            }
        }
    } else {
        Unpacker::Entry entry;
        entry.unpackedSize = header_.unpackedSize;
        // The first entry decompressed in a lookup always starts from a fresh state.
        entry.continuesSolid = (header_.flags & kFlagSolid) != 0 && decompressedBefore_;
        entry.wanted = found_;
        decompressedBefore_ = true;
        if (!unpacker_.unpackEntry(window_.get(), *this, entry, found_ ? output_ : nullptr)) {
            // A damaged earlier entry of a solid stream does not end the lookup: the wanted
            // entry may not refer to it, and its own CRC decides.
            if (found_) {
                return fail(unpacker_.failure());
            }
            damagedBefore_ = true;
        }
    }

    if (found_) {
        if (output_->size() != header_.unpackedSize) {
            return fail("entry shorter than its size");
        }
        const std::uint32_t crc = ~crc32Update(0xFFFFFFFFu, output_->data(), output_->size());
        if (crc != header_.fileCrc) {
            return fail(damagedBefore_ ? kReadCrcAfterDamage : kReadCrcMismatch);
        }
    }
    return true;
}

std::uint32_t ArchiveReader::readPackedData(std::uint8_t* destination, std::uint32_t count) {
    std::FILE* const file = walk_.file();
    if (file == nullptr) {
        return 0;
    }
    count = std::min(count, packedLeft_);
    if (encryptionVersion_ < kCipherVersion) {
        const auto got = static_cast<std::uint32_t>(std::fread(destination, 1, count, file));
        packedLeft_ -= got;
        return got;
    }

    const std::uint32_t whole = count - count % kArchiveCipherBlockSize;
    const auto got = static_cast<std::uint32_t>(std::fread(destination, 1, whole, file));
    packedLeft_ -= got;
    for (std::uint32_t at = 0; at + kArchiveCipherBlockSize <= got; at += kArchiveCipherBlockSize) {
        decryptArchiveBlock(cipher_, destination + at);
    }
    if (got < whole || whole == count) {
        return got;
    }
    // The last, partial block: read and decrypt it whole, hand over only what was asked for.
    std::uint8_t scratch[kArchiveCipherBlockSize] = {};
    const std::uint32_t blockBytes = std::min<std::uint32_t>(kArchiveCipherBlockSize, packedLeft_);
    const auto tail = static_cast<std::uint32_t>(std::fread(scratch, 1, blockBytes, file));
    packedLeft_ -= tail;
    decryptArchiveBlock(cipher_, scratch);
    const std::uint32_t handed = std::min(count - whole, tail);
    std::memcpy(destination + whole, scratch, handed);
    clearSecret(scratch, sizeof scratch);
    return whole + handed;
}
