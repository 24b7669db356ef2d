// The data file layer: a named file from the archive, else from the loose-file folder, held
// whole in memory with a read cursor. Touches the file system and the archive reader only.
#include "datafile/DataFile.h"

#include "datafile/ArchiveReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Longest loose-file name, in characters, once the pattern is filled in.
constexpr std::size_t kLooseNameMax = 255;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The loose-file name for `name`: the pattern with its one %s replaced; false when it does
// not fit (it is never cut short into another name).
bool formatLooseName(const std::string& pattern, const char* name, char (&out)[kLooseNameMax + 1]) {
    const std::size_t at = pattern.find("%s");
    if (at == std::string::npos || pattern.find('%', at + 2) != std::string::npos ||
        pattern.find('%') != at) {
        return false;
    }
    const std::size_t nameLength = std::strlen(name);
    const std::size_t total = pattern.size() - 2 + nameLength;
    if (total > kLooseNameMax) {
        return false;
    }
    std::memcpy(out, pattern.data(), at);
    std::memcpy(out + at, name, nameLength);
    std::memcpy(out + at + nameLength, pattern.data() + at + 2, pattern.size() - at - 2);
    out[total] = '\0';
    return true;
}

// The whole loose file, or false when it cannot be opened or read whole.
bool readLooseFile(const char* path, unsigned char*& data, std::uint32_t& size) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const long length = std::ftell(file.get());
    if (length < 0 ||
        static_cast<unsigned long>(length) > std::numeric_limits<std::uint32_t>::max() ||
        std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    const auto count = static_cast<std::size_t>(length);
    auto* bytes = static_cast<unsigned char*>(std::malloc(count == 0 ? 1 : count));
    if (bytes == nullptr) {
        return false;
    }
    if (std::fread(bytes, 1, count, file.get()) != count) {
        std::free(bytes);
        return false;
    }
    data = bytes;
    size = static_cast<std::uint32_t>(count);
    return true;
}

// Why the archive failed the last openDataFile, or empty (see archiveFailureNote).
std::string& lastArchiveFailure() {
    static std::string reason;
    return reason;
}

// Remembers the reader's failure unless it only means the name is not in the archive.
void noteArchiveFailure() {
    const char* reason = archiveReader().failure();
    const bool absent = std::strcmp(reason, kReadNoArchive) == 0 ||
                        std::strcmp(reason, kReadNoEntry) == 0 || reason[0] == '\0';
    lastArchiveFailure() = absent ? std::string() : reason;
}

} // namespace

std::string archiveFailureNote() {
    const std::string& reason = lastArchiveFailure();
    return reason.empty() ? std::string() : " (in the archive: " + reason + ")";
}

DataFileSettings& dataFileSettings() {
    static DataFileSettings settings{"quillmoss", "Rb7u", "data/%s"};
    return settings;
}

FileData* openDataFile(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    auto* file = static_cast<FileData*>(std::malloc(sizeof(FileData)));
    if (file == nullptr) {
        return nullptr;
    }
    file->size = 0;
    file->data = nullptr;
    file->position = 0;

    const DataFileSettings& settings = dataFileSettings();
    if (extractArchiveEntry(&file->data, &file->size, name, settings.archiveName.c_str(),
                            settings.archivePassword.c_str()) == 1) {
        lastArchiveFailure().clear();
        return file;
    }
    noteArchiveFailure();

    char path[kLooseNameMax + 1];
    if (!formatLooseName(settings.looseFilePattern, name, path) ||
        !readLooseFile(path, file->data, file->size)) {
        std::free(file);
        return nullptr;
    }
    file->position = 0;
    return file;
}

std::uint32_t readDataFile(void* destination, std::uint32_t recordSize, std::uint32_t count,
                           FileData* file) {
    if (file == nullptr || destination == nullptr) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(destination);
    for (std::uint32_t copied = 0; copied < count; ++copied) {
        // 64-bit sum: position + recordSize never wraps around.
        if (file->position > file->size ||
            static_cast<std::uint64_t>(file->position) + recordSize > file->size) {
            return copied;
        }
        if (recordSize > 0) {
            std::memcpy(out, file->data + file->position, recordSize);
        }
        file->position += recordSize;
        out += recordSize;
    }
    return count;
}

char* readDataString(FileData* file) {
    if (file == nullptr) {
        return nullptr;
    }
    const std::uint32_t start = file->position < file->size ? file->position : file->size;
    const std::uint32_t left = file->size - start;
    const unsigned char* from = file->data == nullptr ? nullptr : file->data + start;
    const void* zero = from == nullptr ? nullptr : std::memchr(from, 0, left);
    const std::size_t length =
        zero == nullptr ? left
                        : static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - from);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    if (length > 0) {
        std::memcpy(copy, from, length);
    }
    copy[length] = '\0';
    // The cursor moves past the string and its terminator, even when the data ended first.
    const std::uint64_t next = static_cast<std::uint64_t>(file->position) + length + 1;
    file->position = next > std::numeric_limits<std::uint32_t>::max()
                         ? std::numeric_limits<std::uint32_t>::max()
                         : static_cast<std::uint32_t>(next);
    return copy;
}

int closeDataFile(FileData* file) {
    if (file != nullptr) {
        std::free(file->data);
        file->data = nullptr;
        file->size = 0;
        file->position = 0;
        std::free(file);
    }
    return 0;
}
