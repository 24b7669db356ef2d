// Reading a named content file whole into memory: first from the data archive, otherwise from
// the loose file data/<name>. Touches the file system and the archive reader only.
#pragma once

#include <cstdint>
#include <string>

// One data file held in memory, with a read cursor.
struct FileData {
    std::uint32_t size;     // number of bytes held
    unsigned char* data;    // the file's bytes (malloc'd, owned), no terminator added
    std::uint32_t position; // read cursor
};

// Where the layer looks: the archive (name and password) and the loose-file pattern.
struct DataFileSettings {
    std::string archiveName;
    std::string archivePassword;
    std::string looseFilePattern; // one %s, the wanted name
};

// The settings in force; the demo's values until changed (tests and tools may change them).
DataFileSettings& dataFileSettings();

// The whole file of that name, position 0; null when neither the archive nor the loose file has it.
FileData* openDataFile(const char* name);

// Copies up to `count` whole records of `recordSize` bytes from the cursor; returns how many.
std::uint32_t readDataFile(void* destination, std::uint32_t recordSize, std::uint32_t count,
                           FileData* file);

// A malloc'd copy of the zero-terminated string at the cursor (free it with std::free);
// the cursor moves past it and its terminator.
char* readDataString(FileData* file);

// For the message of a name openDataFile could not open: " (in the archive: REASON)" when the
// archive holds the name but could not give it (a damaged archive or entry, a wrong password,
// no memory), or "" when the archive has no such entry or there is no archive.
std::string archiveFailureNote();

// Frees the bytes and the record; null is accepted. Always 0.
int closeDataFile(FileData* file);
