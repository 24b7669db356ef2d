// Sync data files: the 12-byte key records, reading them from an open file, writing a track's
// keys back without ever leaving a half-written file, and the file name a track gets from the
// registry's pattern. Standard C file input/output and the platform's Windows-name helpers only.
//
// Format notes: a file is a plain sequence of records with no header, count or checksum. Each
// record is little-endian: row (signed 32-bit), value (signed 32-bit), interpolate flag (one byte,
// any non-zero value sets it), three bytes of padding (ignored when read, written as zero).
// Records are written in ascending row order; readers accept any order and keep the first record
// of a row. A trailing partial record is ignored.
#pragma once

#include "sync/SyncKey.h"

#include <cstddef>
#include <cstdio>
#include <string>

constexpr std::size_t kSyncRecordRowSize = 4;
constexpr std::size_t kSyncRecordValueSize = 4;
constexpr std::size_t kSyncRecordFlagSize = 1;
constexpr std::size_t kSyncRecordPaddingSize = 3;
constexpr std::size_t kSyncRecordSize =
    kSyncRecordRowSize + kSyncRecordValueSize + kSyncRecordFlagSize + kSyncRecordPaddingSize;

// Longest file name a track may have: the name is formatted into a buffer of 256 bytes.
constexpr std::size_t kSyncFileNameMax = 255;

SyncKey decodeSyncRecord(const unsigned char* record);
void encodeSyncRecord(const SyncKey& key, unsigned char* record);

enum class SyncFileStatus {
    read,    // the whole file was read
    missing, // there is no such file
    failed,  // the file exists but could not be opened or read to its end
};

struct SyncFileReport {
    SyncFileStatus status = SyncFileStatus::read;
    std::size_t records = 0;          // whole records read
    std::size_t duplicateRecords = 0; // records dropped because their row already had a key
    std::size_t trailingBytes = 0;    // bytes of a partial record at the end, ignored
};

// Reads records from `file` until its end or a read error, inserting each whole record's key
// into `keys` unless its row already has one. Keys read before an error stay.
SyncFileReport readSyncRecords(std::FILE* file, SyncKeyMap& keys);

// Opens the file (its name spelled with '\' as the logic formatted it) and reads its records.
SyncFileReport readSyncFile(const std::string& windowsName, SyncKeyMap& keys);

// Writes one record per key, in row order, to a temporary file beside the target and renames it
// over the target only when every byte was written, flushed and closed. On any failure the target
// is left as it was and the temporary file is removed. True when the target now holds the keys
// (no keys make an empty file); on false, errno holds the reason of the step that failed.
bool writeSyncFile(const std::string& windowsName, const SyncKeyMap& keys);

// The temporary file name that writeSyncFile uses beside `windowsName`.
std::string syncTemporaryName(const std::string& windowsName);

// Formats `pattern` with `name` for its first %s and `group` for its second (wsprintfA). Gives
// false, and no name, when the pattern is not two %s conversions among plain text and %%, when
// name or group holds a zero byte, or when the result would exceed kSyncFileNameMax characters:
// such a track gets no file rather than a cut-down name that could be another track's.
bool formatSyncFileName(const std::string& pattern, const std::string& name,
                        const std::string& group, std::string& fileName);
