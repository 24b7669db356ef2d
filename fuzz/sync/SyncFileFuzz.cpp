// Fuzz target for the sync data file reader: arbitrary bytes as a track's data file, read by the
// registry, queried at rows taken from the file while playing and while paused, and written back.
// Checks that the keys are exactly the first record of each row plus the sentinels, that a key's
// own row gives its value, and that the written-back file reads back to the same keys.
#include "sync/Sync.h"
#include "sync/SyncFile.h"
#include "tests/support/TestSyncTimer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Files beyond this many records add nothing new; keep each run quick.
constexpr std::size_t kMaxRecords = 4096;
constexpr std::size_t kMaxInput = kMaxRecords * kSyncRecordSize;
// Rows taken from the file at which the track is queried.
constexpr std::size_t kQueriedRecords = 64;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Prefix of this process's files, in a memory-backed folder where there is one: every run
// creates and renames a file. Each run removes its files again.
const std::string& filePrefix() {
    static const std::string prefix = [] {
        std::error_code error;
        const std::filesystem::path memory = "/dev/shm";
        const auto base = std::filesystem::is_directory(memory, error)
                              ? memory
                              : std::filesystem::temp_directory_path();
        return (base / ("grumblefern-sync-fuzz-" + std::to_string(::getpid()) + "-")).string();
    }();
    return prefix;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string file = filePrefix() + "t_g.sync";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        check(out != nullptr);
        check(size == 0 || std::fwrite(data, 1, size, out) == size);
        check(std::fclose(out) == 0);
    }

    // What the reader must make of the bytes: the first record of each row, then the sentinels.
    SyncKeyMap expected;
    const std::size_t records = size / kSyncRecordSize;
    for (std::size_t i = 0; i < records; ++i) {
        const SyncKey key = decodeSyncRecord(data + i * kSyncRecordSize);
        expected.emplace(key.row, key);
    }
    expected.emplace(kSyncLowerSentinelRow, SyncKey{kSyncLowerSentinelRow, 0, false});
    expected.emplace(kSyncUpperSentinelRow, SyncKey{kSyncUpperSentinelRow, 0, false});

    {
        test_support::TestSyncTimer timer;
        Sync sync(filePrefix() + "%s_%s.sync", &timer);
        SyncTrack& track = sync.getTrack("g", "t");
        const SyncKeyMap& keys = track.getKeys();
        check(keys.size() == expected.size());
        for (const auto& [row, key] : keys) {
            const auto found = expected.find(row);
            check(found != expected.end());
            check(found->second.value == key.value);
            check(found->second.interpolate == key.interpolate);
        }

        for (std::size_t i = 0; i < records && i < kQueriedRecords; ++i) {
            const SyncKey key = decodeSyncRecord(data + i * kSyncRecordSize);
            const SyncKey& stored = expected.at(key.row);
            // Paused: the pair is searched, and a key's own row gives its value.
            timer.playing = false;
            timer.row = static_cast<float>(key.row);
            sync.update();
            const std::int32_t row = sync.getPosition().row;
            if (row == key.row && !stored.interpolate) {
                check(track.getInt() == stored.value);
            }
            track.isTriggered();
            // Playing: the pair walks, forward or (not followed) back.
            timer.playing = true;
            for (const float offset : {0.5f, 1.0f, -3.0f, 1.0e6f}) {
                timer.row = static_cast<float>(key.row) + offset;
                sync.update();
                volatile float value = track.getFloat();
                volatile std::int32_t whole = track.getInt();
                volatile bool fired = track.isTriggered();
                (void)value;
                (void)whole;
                (void)fired;
            }
        }
    }

    // Written back: sorted records of the stored keys, readable again to the same keys.
    SyncKeyMap reread;
    const SyncFileReport report = readSyncFile(file, reread);
    std::remove(file.c_str());
    check(report.status == SyncFileStatus::read);
    check(report.trailingBytes == 0 && report.duplicateRecords == 0);
    check(reread.size() == expected.size());
    auto want = expected.begin();
    for (const auto& [row, key] : reread) {
        check(row == want->first && key.value == want->second.value &&
              key.interpolate == want->second.interpolate);
        ++want;
    }
    return 0;
}
