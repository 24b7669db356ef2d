// Helpers of the sync tests: a timer the test drives, a scratch working folder with a data/
// subfolder (the registry's demo pattern writes there), and key records built byte by byte.
#pragma once

#include "content/ContentNames.h"
#include "sync/Sync.h"
#include "tests/support/TestSyncTimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace synctest {

// The demo's file-name pattern, with '\' as the folder separator.
inline const std::string kDemoPattern = demo_content::kSyncFilePattern;

using TestTimer = test_support::TestSyncTimer;

using Bytes = std::vector<unsigned char>;

// One 12-byte record: row and value little-endian, the flag byte, three padding bytes.
inline Bytes record(std::int32_t row, std::int32_t value, unsigned char flag,
                    unsigned char padding = 0) {
    Bytes bytes;
    for (const std::int32_t word : {row, value}) {
        const auto u = static_cast<std::uint32_t>(word);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<unsigned char>(u >> shift));
        }
    }
    bytes.push_back(flag);
    bytes.insert(bytes.end(), 3, padding);
    return bytes;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs each test in a fresh folder of its own, holding an empty data/ folder.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string label = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : label) {
            if (c == '/') {
                c = '_';
            }
        }
        folder = std::filesystem::temp_directory_path() /
                 ("grumblefern-sync-" + std::to_string(::getpid()) + "-" + label);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "data");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }

    void TearDown() override {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::permissions(folder / "data", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder, ignored);
    }

    // The file of a track under the demo's pattern, as this system spells it.
    static std::filesystem::path trackFile(const std::string& group, const std::string& name) {
        return std::filesystem::path("data") / ("__data_" + name + "_" + group + ".sync");
    }

    std::filesystem::path folder;
    std::filesystem::path previous;
};

// A registry with one track ("g", "t") read from `file`, and the test's timer that moves it.
class OneTrackRegistry : public ScratchFolder {
protected:
    SyncTrack& trackWith(const Bytes& file) {
        writeBytes(trackFile("g", "t"), file);
        sync = std::make_unique<Sync>(kDemoPattern, &timer);
        return sync->getTrack("g", "t");
    }

    void moveTo(float row, bool playing) {
        timer.row = row;
        timer.playing = playing;
        sync->update();
    }

    TestTimer timer;
    std::unique_ptr<Sync> sync;
};

} // namespace synctest
