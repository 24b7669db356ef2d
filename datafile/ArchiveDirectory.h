// Listing an archive's file entries (names, sizes, methods, versions, flags) for the content
// tools. Walks the blocks as the archive reader does but decodes nothing. Touches the archive
// file only.
#pragma once

#include "datafile/ArchiveFormat.h"

#include <string>
#include <vector>

struct ArchiveEntryInfo {
    std::string name; // as stored, up to a zero byte (flag 0x0200 adds an encoded form after it)
    BlockHeader header;
};

struct ArchiveListing {
    std::uint16_t mainFlags = 0;
    std::vector<ArchiveEntryInfo> entries;
    std::string error; // empty when the walk reached the end of the archive cleanly
};

// The archive's file entries in order. Returns false (with `error` set and the entries met
// so far kept) when the file is missing, not an archive, or its blocks are damaged.
bool listArchiveEntries(const char* archiveName, ArchiveListing& listing);
