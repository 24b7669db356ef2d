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

unsigned char foldNameByte(unsigned char c) {
    if (c == '\\' || c == '/') {
        return '_';
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned char>(c - 'a' + 'A');
    }
    return c;
}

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
            ok = fail("out of memory");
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
    file_.reset();
    window_.reset();
    output_ = nullptr;
    found_ = false;
    encryptionVersion_ = 0;
    packedLeft_ = 0;
}

bool ArchiveReader::seekTo(std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
        return false;
    }
    return std::fseek(file_.get(), static_cast<long>(position), SEEK_SET) == 0;
}

bool ArchiveReader::lookup() {
    decompressedBefore_ = false;
    file_.reset(std::fopen(archiveName_, "rb"));
    if (!file_) {
        return fail("archive missing");
    }
    unsigned char marker[kArchiveMarkerSize];
    if (std::fread(marker, 1, sizeof marker, file_.get()) != sizeof marker ||
        !isArchiveMarker(marker)) {
        return fail("not an archive");
    }
    unsigned char mainHeader[kMainHeaderSize];
    if (std::fread(mainHeader, 1, sizeof mainHeader, file_.get()) != sizeof mainHeader) {
        return fail("main header short");
    }
    const BlockHeader main = parseBlockHeader(mainHeader, kMainHeaderSize);
    mainFlags_ = main.flags;
    mainHeaderSize_ = main.headerSize;
    if (mainHeaderSize_ < kMainHeaderSize) {
        return fail("main header size below 13");
    }
    window_.reset(new (std::nothrow) std::uint8_t[kWindowSize]);
    if (!window_) {
        return fail("out of memory");
    }
    if (!seekTo(kArchiveMarkerSize + static_cast<std::uint64_t>(mainHeaderSize_))) {
        return fail("main header past the end");
    }

    for (;;) {
        const long start = std::ftell(file_.get());
        if (start < 0) {
            return fail("archive position unknown");
        }
        const auto blockStart = static_cast<std::uint64_t>(start);
        unsigned char raw[kFileHeaderFixedSize];
        const auto got = static_cast<int>(std::fread(raw, 1, sizeof raw, file_.get()));
        if (got == 0) {
            return fail("entry not found");
        }
        if (got < kBlockHeaderMinSize) {
            return fail("block header short");
        }
        header_ = parseBlockHeader(raw, got);
        if (header_.headerSize < kBlockHeaderMinSize) {
            return fail("block header size below 7");
        }
        nextBlock_ = nextBlockStart(blockStart, header_);
        if (header_.type == kBlockSub) {
            return fail("sub-block before the entry");
        }
        if (header_.type != kBlockFile) {
            if (!seekTo(nextBlock_)) {
                return fail("block past the end");
            }
            continue;
        }
        if (got < kFileHeaderFixedSize || header_.headerSize < kFileHeaderFixedSize) {
            return fail("file header short");
        }
        if (kFileHeaderFixedSize + header_.nameSize > header_.headerSize) {
            return fail("name runs past its header");
        }
        const std::size_t nameLength = std::min<std::size_t>(header_.nameSize, kEntryNameMax);
        if (std::fread(name_, 1, nameLength, file_.get()) != nameLength) {
            return fail("name short");
        }
        // A name with flag 0x0200 is a plain name, a zero byte and an encoded form: the zero
        // ends the compared name.
        name_[nameLength] = '\0';

        if (!isDirectoryEntry(header_)) {
            found_ = compareEntryNames(wantedName_, name_) == 0;
            if (found_) {
                output_->clear();
                output_->reserve(std::min(header_.unpackedSize, kOutputReserveMax));
            }
            if (found_ || (mainFlags_ & kMainFlagSolid) != 0) {
                if (!extractEntry(blockStart + header_.headerSize)) {
                    return false;
                }
            }
        }
        if (found_) {
            return true;
        }
        if (!seekTo(nextBlock_)) {
            return fail("block past the end");
        }
    }
}

bool ArchiveReader::extractEntry(std::uint64_t dataStart) {
    if (header_.version < kVersionMin || header_.version > kVersionMax) {
        return fail("version needed outside 13 to 20");
    }
    encryptionVersion_ = 0;
    if (password_[0] != '\0' && (header_.flags & kFlagEncrypted) != 0) {
        encryptionVersion_ = header_.version;
        initArchiveKeys(cipher_, password_);
    }
    if (!seekTo(dataStart)) {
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
            return fail("compressed data damaged");
        }
    }

    if (found_) {
        if (output_->size() != header_.unpackedSize) {
            return fail("entry shorter than its size");
        }
        const std::uint32_t crc = ~crc32Update(0xFFFFFFFFu, output_->data(), output_->size());
        if (crc != header_.fileCrc) {
            return fail("CRC mismatch");
        }
    }
    return true;
}

std::uint32_t ArchiveReader::readPackedData(std::uint8_t* destination, std::uint32_t count) {
    if (!file_) {
        return 0;
    }
    count = std::min(count, packedLeft_);
    if (encryptionVersion_ < kCipherVersion) {
        const auto got = static_cast<std::uint32_t>(std::fread(destination, 1, count, file_.get()));
        packedLeft_ -= got;
        return got;
    }

    const std::uint32_t whole = count - count % kArchiveCipherBlockSize;
    const auto got = static_cast<std::uint32_t>(std::fread(destination, 1, whole, file_.get()));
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
    const auto tail = static_cast<std::uint32_t>(std::fread(scratch, 1, blockBytes, file_.get()));
    packedLeft_ -= tail;
    decryptArchiveBlock(cipher_, scratch);
    const std::uint32_t handed = std::min(count - whole, tail);
    std::memcpy(destination + whole, scratch, handed);
    clearSecret(scratch, sizeof scratch);
    return whole + handed;
}
