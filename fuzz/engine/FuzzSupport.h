// What the engine's fuzz targets share: one headless device for the whole run and a private
// folder of loose data files (in memory-backed /dev/shm when there is one), into which each
// input is written under the name the loader is then asked for.
#pragma once

#include "datafile/DataFile.h"
#include "tests/support/HeadlessDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace enginefuzz {

// Inputs above this size are skipped: the loaders' cost grows with size, not their paths.
constexpr std::size_t kMaxInputSize = 64 * 1024;

class FuzzWorld {
public:
    FuzzWorld() {
        std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "engine-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder = pattern;
        dataFileSettings().archiveName = (folder / "no-such-archive.rar").string();
        dataFileSettings().archivePassword = "";
        dataFileSettings().looseFilePattern = (folder / "%s").string();
    }
    ~FuzzWorld() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void write(const std::string& name, const void* bytes, std::size_t size) const {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    void write(const std::string& name, const std::string& bytes) const {
        write(name, bytes.data(), bytes.size());
    }

    const std::filesystem::path& path() const { return folder; }

    enginetest::HeadlessDevice device;

private:
    std::filesystem::path folder;
};

} // namespace enginefuzz
