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

// The most bytes one packed byte can decode to: every bit a "repeat the last match" of up to
// 260 bytes.
constexpr std::uint64_t kMaxBytesPerPackedByte = 8 * 260;

// The wanted entry in one malloc'd buffer, handed to the caller as it is: sized to the entry
// up front when the packed data can hold that much, grown as bytes come otherwise (a forged
// size costs nothing).
class MallocSink final : public EntrySink {
public:
    ~MallocSink() { std::free(data_); }

    bool begin(std::uint32_t size, std::uint32_t packedSize) override {
        size_ = size;
        const std::uint64_t plausible = packedSize * kMaxBytesPerPackedByte + kStoredSlice;
        return reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, plausible)));
    }

    bool put(const std::uint8_t* bytes, std::size_t count) override {
        if (used_ + count > capacity_ &&
            !reserve(std::min<std::size_t>(size_, std::max(2 * capacity_, used_ + count)))) {
            return false;
        }
        std::memcpy(data_ + used_, bytes, count);
        used_ += count;
        return true;
    }

    const char* failure() const override { return kReadOutOfMemory; }

    std::uint32_t size() const { return static_cast<std::uint32_t>(used_); }
    unsigned char* release() {
        unsigned char* data = data_;
        data_ = nullptr;
        return data;
    }

private:
    bool reserve(std::size_t capacity) {
        if (capacity < used_) {
            return false;
        }
        // Never a null buffer on success, even for an empty entry.
        void* grown = std::realloc(data_, capacity == 0 ? 1 : capacity);
        if (grown == nullptr) {
            return false;
        }
        data_ = static_cast<unsigned char*>(grown);
        capacity_ = capacity;
        return true;
    }

    unsigned char* data_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::uint32_t size_ = 0;
};

// Passes the bytes on, counting them and keeping their CRC-32.
class CheckedSink final : public EntrySink {
public:
    explicit CheckedSink(EntrySink* target) : target_(target) {}
    bool begin(std::uint32_t, std::uint32_t) override { return true; }
    bool put(const std::uint8_t* bytes, std::size_t count) override {
        crc_ = crc32Update(crc_, bytes, count);
        count_ += count;
        return target_->put(bytes, count);
    }
    const char* failure() const override { return target_->failure(); }
    std::uint64_t count() const { return count_; }
    std::uint32_t crc() const { return ~crc_; }

private:
    EntrySink* target_;
    std::uint32_t crc_ = 0xFFFFFFFFu;
    std::uint64_t count_ = 0;
};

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
    MallocSink sink;
    if (!archiveReader().extract(sink, entryName, archiveName, password)) {
        return 0;
    }
    *outSize = sink.size();
    *outData = sink.release();
    return 1;
}

bool ArchiveReader::fail(const char* reason) {
    failure_ = reason;
    return false;
}

bool ArchiveReader::start(const char* archiveName, const char* password) {
    if (!copyBounded(archiveName_, archiveName, kArchiveNameMax)) {
        return fail("archive name too long");
    }
    // A longer password is taken up to the cipher's limit, as the key set-up does.
    const std::size_t length = password ? boundedLength(password, kArchivePasswordMax) : 0;
    if (length > 0) {
        std::memcpy(password_, password, length);
    }
    password_[length] = '\0';
    return true;
}

bool ArchiveReader::extract(EntrySink& sink, const char* entryName, const char* archiveName,
                            const char* password) {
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
    } else if (start(archiveName, password)) {
        try {
            ok = lookup(sink);
        } catch (const std::bad_alloc&) {
            ok = fail(kReadOutOfMemory);
        }
    }
    endLookup();
    busy_ = false;
    return ok;
}

bool ArchiveReader::extractAll(EntryVisitor& visitor, const char* archiveName,
                               const char* password) {
    if (busy_) {
        return fail("lookup already running");
    }
    if (archiveName == nullptr) {
        return fail("no entry or archive name");
    }
    failure_ = "";
    busy_ = true;
    bool ok = false;
    if (start(archiveName, password)) {
        try {
            ok = walkAll(visitor);
        } catch (const std::bad_alloc&) {
            ok = fail(kReadOutOfMemory);
        }
    }
    endLookup();
    busy_ = false;
    return ok;
}

void ArchiveReader::endLookup() {
    clearSecret(password_, sizeof password_);
    clearArchiveCipher(cipher_);
    clearArchiveCipher(passwordKeys_);
    havePasswordKeys_ = false;
    walk_.close();
    encryptionVersion_ = 0;
    packedLeft_ = 0;
}

bool ArchiveReader::openArchive() {
    decompressedBefore_ = false;
    damagedBefore_ = false;
    if (!walk_.open(archiveName_)) {
        return fail(walk_.failure());
    }
    return true;
}

bool ArchiveReader::lookup(EntrySink& sink) {
    if (!openArchive()) {
        return false;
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
        const bool found =
            compareEntryNames(wantedName_, walk_.name().substr(0, kEntryNameMax).c_str()) == 0;
        if ((found || solid) && !extractEntry(found ? &sink : nullptr)) {
            return false;
        }
        if (found) {
            return true;
        }
    }
}

bool ArchiveReader::walkAll(EntryVisitor& visitor) {
    if (!openArchive()) {
        return false;
    }
    const bool solid = (walk_.mainFlags() & kMainFlagSolid) != 0;
    while (walk_.next()) {
        header_ = walk_.header();
        if (!walk_.isFile() || isDirectoryEntry(header_)) {
            continue;
        }
        EntrySink* sink = visitor.open(walk_.name(), header_);
        if (sink == nullptr && !solid) {
            continue;
        }
        failure_ = "";
        const bool ok = extractEntry(sink);
        if (sink != nullptr) {
            visitor.close(ok ? nullptr : failure_);
        }
    }
    failure_ = walk_.failure();
    return *failure_ == '\0';
}

bool ArchiveReader::extractEntry(EntrySink* sink) {
    if (header_.version < kVersionMin || header_.version > kVersionMax) {
        return fail("version needed outside 13 to 20");
    }
    encryptionVersion_ = 0;
    if (password_[0] != '\0' && (header_.flags & kFlagEncrypted) != 0) {
        encryptionVersion_ = header_.version;
        // The key set-up is the costly part of the cipher; every entry starts from its result.
        if (!havePasswordKeys_) {
            initArchiveKeys(passwordKeys_, password_);
            havePasswordKeys_ = true;
        }
        cipher_ = passwordKeys_;
    }
    if (!walk_.seekToData()) {
        return fail("entry data past the end");
    }
    packedLeft_ = header_.packedSize;
    if (sink != nullptr && !sink->begin(header_.unpackedSize, header_.packedSize)) {
        return fail(sink->failure());
    }
    CheckedSink checked(sink);

    if (header_.method == kMethodStored) {
        if (sink != nullptr && !copyStored(checked)) {
            return fail(sink->failure());
        }
    } else {
        // The window is had once an entry first needs decompressing (a lookup of a stored entry,
        // or one that fails before, costs none), zeroed by the allocator page by page as it is
        // touched, and kept for the lookups after: a fresh entry clears only what was written.
        if (!window_) {
            window_.reset(static_cast<std::uint8_t*>(std::calloc(kWindowSize, 1)));
            if (!window_) {
                return fail(kReadOutOfMemory);
            }
            unpacker_.windowIsZero();
        }
        Unpacker::Entry entry;
        entry.unpackedSize = header_.unpackedSize;
        // The first entry decompressed in a lookup always starts from a fresh state.
        entry.continuesSolid = (header_.flags & kFlagSolid) != 0 && decompressedBefore_;
        decompressedBefore_ = true;
        if (!unpacker_.unpackEntry(window_.get(), *this, entry, sink ? &checked : nullptr)) {
            // A damaged earlier entry of a solid stream does not end the lookup: the wanted
            // entry may not refer to it, and its own CRC decides.
            if (sink != nullptr) {
                return fail(unpacker_.failure());
            }
            damagedBefore_ = true;
        }
    }

    if (sink != nullptr) {
        if (checked.count() != header_.unpackedSize) {
            return fail("entry shorter than its size");
        }
        if (checked.crc() != header_.fileCrc) {
            return fail(crcFailure());
        }
    }
    return true;
}

bool ArchiveReader::copyStored(EntrySink& sink) {
    std::uint32_t left = std::min(header_.unpackedSize, header_.packedSize);
    std::vector<std::uint8_t> slice(std::min(left, kStoredSlice));
    bool ok = true;
    while (left > 0 && ok) {
        const std::uint32_t want = std::min(left, kStoredSlice);
        const std::uint32_t got = readPackedData(slice.data(), want);
        ok = sink.put(slice.data(), got);
        if (got < want) {
            break;
        }
        left -= want;
    }
    clearSecret(slice.data(), slice.size());
    return ok;
}

const char* ArchiveReader::crcFailure() const {
    if ((header_.flags & kFlagEncrypted) != 0) {
        // Under a wrong password the bytes are as wrong as damaged ones.
        return password_[0] == '\0' ? kReadNoPassword : kReadWrongPassword;
    }
    return damagedBefore_ ? kReadCrcAfterDamage : kReadCrcMismatch;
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
