// A temporary folder that the data file layer reads loose files from for the length of a
// test; the archive is pointed at a name that does not exist. Restores the settings after.
#pragma once

#include "datafile/DataFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace enginetest {

class DataFolder {
public:
    DataFolder() : saved(dataFileSettings()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "engine-data-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        folder = pattern;
        dataFileSettings().archiveName = (folder / "no-such-archive.rar").string();
        dataFileSettings().archivePassword = "";
        dataFileSettings().looseFilePattern = (folder / "%s").string();
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;
    ~DataFolder() {
        dataFileSettings() = saved;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void write(const std::string& name, const std::vector<unsigned char>& bytes) const {
        write(name, std::string(bytes.begin(), bytes.end()));
    }

private:
    DataFileSettings saved;
    std::filesystem::path folder;
};

} // namespace enginetest
