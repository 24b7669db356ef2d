// The text form of sync keys that people author demo choreography in (see README.md): one key
// per line, "row value interpolate", '#' comments, blank lines ignored. Converts between that
// text and a track's key map; no file access.
#pragma once

#include "sync/SyncKey.h"

#include <cstddef>
#include <string>

struct SyncTextError {
    std::size_t line = 0; // 1-based line of the text
    std::string reason;
};

// Parses the whole text into `keys` (cleared first). On the first malformed line gives false and
// fills `error`; `keys` is then left empty.
bool parseSyncText(const std::string& text, SyncKeyMap& keys, SyncTextError& error);

// One "row value interpolate" line per key, in row order, the flag as 0 or 1.
std::string formatSyncText(const SyncKeyMap& keys);
