// A music player's world for one test: the driven output, and a folder of loose data files that
// the data file layer reads (no archive).
#pragma once

#include "audio/BassPlayer.h"
#include "datafile/DataFile.h"
#include "platform/bass/BassDriven.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_audio {

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 ("grumblefern-audio-" + std::to_string(getpid()) + "-" + test->name());
        std::filesystem::create_directories(folder);
        savedSettings = dataFileSettings();
        dataFileSettings().archiveName = (folder / "no-such-archive").string();
        dataFileSettings().looseFilePattern = (folder / "%s").string();
        platform::bass::useDrivenOutput(true);
    }
    void TearDown() override {
        platform::bass::useDrivenOutput(false);
        dataFileSettings() = savedSettings;
        std::filesystem::remove_all(folder);
    }

    void writeFile(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path folder;
    DataFileSettings savedSettings;
};

// The text a call throws as a standard string, or "" when it throws nothing.
template <typename Call> std::string thrownText(Call call) {
    try {
        call();
    } catch (const std::string& text) {
        return text;
    }
    return "";
}

} // namespace testing_audio
