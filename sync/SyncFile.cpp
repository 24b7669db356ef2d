// Reading and writing sync data files, and the file names of tracks.
#include "sync/SyncFile.h"

#include "platform/win32/Win32.h"
#include "platform/win32/WindowsPath.h"

#include <cerrno>
#include <vector>

namespace {

// Each offset builds on the one before, giving 0, 4, 8 and 9; with three bytes of padding the
// record ends at 12, which is kSyncRecordSize.
constexpr std::size_t kRowOffset = 0;
constexpr std::size_t kValueOffset = kRowOffset + kSyncRecordRowSize;
constexpr std::size_t kFlagOffset = kValueOffset + kSyncRecordValueSize;
constexpr std::size_t kPaddingOffset = kFlagOffset + kSyncRecordFlagSize;

constexpr const char* kTemporarySuffix = ".tmp";

std::int32_t readLittleEndian32(const unsigned char* bytes) {
    // Each byte is widened to unsigned before its shift, because a promoted int would overflow
    // when a byte of 0x80 or more moves up by 24. Bytes 00 FF FF FF give 0xFFFFFF00, which is -256
    // as a signed value.
    const std::uint32_t word =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return static_cast<std::int32_t>(word);
}

void writeLittleEndian32(std::int32_t value, unsigned char* bytes) {
    const auto word = static_cast<std::uint32_t>(value);
    bytes[0] = static_cast<unsigned char>(word);
    bytes[1] = static_cast<unsigned char>(word >> 8);
    bytes[2] = static_cast<unsigned char>(word >> 16);
    bytes[3] = static_cast<unsigned char>(word >> 24);
}

// Length of the formatted name, or false when the pattern is not text with exactly two %s
// conversions (and %% for a literal percent sign).
bool formattedLength(const std::string& pattern, std::size_t argumentsLength, std::size_t& length) {
    std::size_t conversions = 0;
    // Both arguments are counted up front, so a %s adds nothing in the loop. With arguments of 3
    // and 2 characters, "a%s-%s%%" gives 5 + 1 + 1 + 1 = 8. The result means something only when
    // the function returns true.
    length = argumentsLength;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // The formatter gets the pattern as a C string and would stop here, while this loop would
        // go on counting.
        if (c == '\0') {
            return false;
        }
        if (c != '%') {
            ++length;
            continue;
        }
        if (i + 1 >= pattern.size()) {
            return false;
        }
        const char conversion = pattern[++i];
        if (conversion == '%') {
            ++length;
        } else if (conversion == 's') {
            ++conversions;
        } else {
            // Any other conversion, even a width as in %5s, would make the count wrong or read an
            // argument that is not passed.
            return false;
        }
    }
    return conversions == 2;
}

} // namespace

SyncKey decodeSyncRecord(const unsigned char* record) {
    SyncKey key;
    key.row = readLittleEndian32(record + kRowOffset);
    key.value = readLittleEndian32(record + kValueOffset);
    key.interpolate = record[kFlagOffset] != 0;
    return key;
}

void encodeSyncRecord(const SyncKey& key, unsigned char* record) {
    writeLittleEndian32(key.row, record + kRowOffset);
    writeLittleEndian32(key.value, record + kValueOffset);
    record[kFlagOffset] = key.interpolate ? 1 : 0;
    for (std::size_t i = 0; i < kSyncRecordPaddingSize; ++i) {
        record[kPaddingOffset + i] = 0;
    }
}

SyncFileReport readSyncRecords(std::FILE* file, SyncKeyMap& keys) {
    SyncFileReport report;
    unsigned char record[kSyncRecordSize];
    for (;;) {
        const std::size_t got = std::fread(record, 1, kSyncRecordSize, file);
        // A short read means the end or an error. A 30-byte file gives two records and 6 trailing
        // bytes; a multiple of 12 ends with a read of 0.
        if (got != kSyncRecordSize) {
            report.trailingBytes = got;
            break;
        }
        ++report.records;
        const SyncKey key = decodeSyncRecord(record);
        // emplace leaves an existing entry alone, so the first record of a row wins, as does a key
        // the caller had already put in the map.
        if (!keys.emplace(key.row, key).second) {
            ++report.duplicateRecords;
        }
    }
    if (std::ferror(file)) {
        report.status = SyncFileStatus::failed;
    }
    return report;
}

SyncFileReport readSyncFile(const std::string& windowsName, SyncKeyMap& keys) {
    // Cleared so that an ENOENT left by an earlier call can't make this failure look like a
    // missing file.
    errno = 0;
    std::FILE* file = platform::openWindowsPath(windowsName, "rb");
    if (!file) {
        SyncFileReport report;
        // Only a file that is not there may be created later; one that exists but cannot be
        // opened (no permission, say) must not be replaced by an empty track.
        report.status = errno == ENOENT ? SyncFileStatus::missing : SyncFileStatus::failed;
        return report;
    }
    SyncFileReport report = readSyncRecords(file, keys);
    std::fclose(file);
    return report;
}

std::string syncTemporaryName(const std::string& windowsName) {
    return windowsName + kTemporarySuffix;
}

bool writeSyncFile(const std::string& windowsName, const SyncKeyMap& keys) {
    std::vector<unsigned char> bytes(keys.size() * kSyncRecordSize);
    std::size_t offset = 0;
    for (const auto& [row, key] : keys) {
        // The row comes from the map's key, not from the stored SyncKey, so the rows written are
        // ascending and unique even if the two differ.
        encodeSyncRecord(SyncKey{row, key.value, key.interpolate}, bytes.data() + offset);
        offset += kSyncRecordSize;
    }

    const std::string temporaryName = syncTemporaryName(windowsName);
    std::FILE* file = platform::openWindowsPath(temporaryName, "wb");
    if (!file) {
        return false;
    }
    bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The call stands before "&& written" here and at the close, so both still run after a failed
    // write and the file is closed on every path.
    written = std::fflush(file) == 0 && written;
    written = !std::ferror(file) && written;
    written = std::fclose(file) == 0 && written;
    if (written && platform::replaceWindowsPath(temporaryName, windowsName)) {
        return true;
    }
    // Removing the temporary file may change errno, so the reason for the failure is kept across
    // it.
    const int error = errno;
    platform::removeWindowsPath(temporaryName);
    errno = error;
    return false;
}

bool formatSyncFileName(const std::string& pattern, const std::string& name,
                        const std::string& group, std::string& fileName) {
    fileName.clear();
    // size() counts past a zero byte but c_str() ends there, so the length worked out below would
    // not match the text.
    if (name.find('\0') != std::string::npos || group.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t length = 0;
    // This must come before the formatting, since wsprintfA is not told the size of the buffer. A
    // length of 255 fits with its terminator; 256 is refused.
    if (!formattedLength(pattern, name.size() + group.size(), length) ||
        length > kSyncFileNameMax) {
        return false;
    }
    char buffer[kSyncFileNameMax + 1] = {};
    const int written = wsprintfA(buffer, pattern.c_str(), name.c_str(), group.c_str());
    if (written < 0 || static_cast<std::size_t>(written) != length) {
        return false;
    }
    fileName.assign(buffer, length);
    return true;
}
