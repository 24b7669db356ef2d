// The sync registry's cost per frame: update plus the three queries the demo makes (a value, an
// index, a trigger) on tracks of 10 000 keys while the music plays.
#include "content/ContentNames.h"
#include "sync/Sync.h"
#include "sync/SyncFile.h"
#include "tests/support/TestSyncTimer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

constexpr int kKeysPerTrack = 10000;
constexpr int kRowsBetweenKeys = 2;
// 188 beats a minute, eight rows a beat, sixty frames a second.
constexpr float kRowsPerFrame = 188.0f * 8.0f / 60.0f / 60.0f;

void writeTrack(const std::filesystem::path& path, bool interpolate) {
    SyncKeyMap keys;
    for (int i = 0; i < kKeysPerTrack; ++i) {
        const int row = i * kRowsBetweenKeys;
        keys[row] = SyncKey{row, (i * 37) % 512, interpolate};
    }
    if (!writeSyncFile(path.string(), keys)) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void BM_SyncFrame(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("grumblefern-sync-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The demo's three tracks, in files named <name>_<group>.sync here.
    const std::string pattern = (folder / "%s_%s.sync").string();
    auto fileOf = [&](const demo_content::TrackName& track) {
        return folder / (std::string(track.name) + "_" + track.group + ".sync");
    };
    writeTrack(fileOf(demo_content::kValueTrack), true);
    writeTrack(fileOf(demo_content::kIndexTrack), false);
    writeTrack(fileOf(demo_content::kFlashTrack), false);

    const float lastRow = static_cast<float>(kKeysPerTrack * kRowsBetweenKeys);
    {
        test_support::TestSyncTimer timer;
        timer.playing = true;
        Sync sync(pattern, &timer);
        auto track = [&](const demo_content::TrackName& name) -> SyncTrack& {
            return sync.getTrack(name.group, name.name);
        };
        SyncTrack& value = track(demo_content::kValueTrack);
        SyncTrack& index = track(demo_content::kIndexTrack);
        SyncTrack& flash = track(demo_content::kFlashTrack);
        for (auto _ : state) {
            timer.row += kRowsPerFrame;
            // Back to the start like a restarted song: one frame with the timer stopped.
            timer.playing = timer.row < lastRow;
            if (!timer.playing) {
                timer.row = 0.0f;
            }
            sync.update();
            benchmark::DoNotOptimize(value.getFloat());
            benchmark::DoNotOptimize(index.getInt());
            benchmark::DoNotOptimize(flash.isTriggered());
            timer.playing = true;
        }
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SyncFrame);

} // namespace
