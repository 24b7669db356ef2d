// Listing the file entries met on the archive's block walk.
#include "datafile/ArchiveDirectory.h"

// Gathers the name and header of each file block into a fresh listing; next() returns false both
// at a clean end and on damage, so the walk's failure text decides the result.
bool listArchiveEntries(const char* archiveName, ArchiveListing& listing) {
    listing = ArchiveListing{};
    ArchiveWalk walk;
    if (!walk.open(archiveName)) {
        listing.error = walk.failure();
        return false;
    }
    listing.mainFlags = walk.mainFlags();
    while (walk.next()) {
        if (walk.isFile()) {
            listing.entries.push_back({walk.name(), walk.header()});
        }
    }
    listing.error = walk.failure();
    return listing.error.empty();
}
