// Helpers of the packer tests: a temporary folder, writing an archive there and reading its
// entries back through the project's archive reader.
#pragma once

#include "datafile/ArchiveReader.h"
#include "tools/archive/packer/ArchiveWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pack_test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("packer-") + (info ? info->name() : "test");
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = std::filesystem::temp_directory_path() /
                (name + "-" + std::to_string(static_cast<unsigned>(std::rand())));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The entry through extractArchiveEntry; false when the reader refuses it.
inline bool extract(const std::string& archive, const std::string& name, const char* password,
                    Bytes& out) {
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    const int found = extractArchiveEntry(&data, &size, name.c_str(), archive.c_str(), password);
    out.assign(data, data + size);
    std::free(data);
    return found == 1;
}

} // namespace pack_test
