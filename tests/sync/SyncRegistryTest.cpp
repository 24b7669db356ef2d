// The registry's track lookup by group and name, and the file each track reads once.
#include "sync/Sync.h"

#include "SyncTestSupport.h"

#include <filesystem>

using namespace synctest;

namespace {

using SyncRegistryTest = ScratchFolder;

// Checks that a registry keeps one track per pair of group and name, reads its file once and
// starts it at the timer's current row. Each test plants files where they matter, builds a Sync on
// a hand-driven timer and tells tracks apart by address or by a distinctive value. Where written
// files are checked, the registry's scope ends first, because its destruction writes them.
TEST_F(SyncRegistryTest, SameGroupAndNameIsOneTrackReadOnce) {
    writeBytes(trackFile("a", "x"), record(0, 11, 0));
    writeBytes(trackFile("b", "x"), record(0, 22, 0));
    writeBytes(trackFile("a", "y"), record(0, 33, 0));
    TestTimer timer;
    Sync registry(kDemoPattern, &timer);

    SyncTrack& ax = registry.getTrack("a", "x");
    EXPECT_EQ(ax.getInt(), 11);
    // A second request finds the stored track and does not read the file again.
    writeBytes(trackFile("a", "x"), record(0, 99, 0));
    SyncTrack& again = registry.getTrack("a", "x");
    EXPECT_EQ(&again, &ax);
    EXPECT_EQ(again.getInt(), 11);

    SyncTrack& bx = registry.getTrack("b", "x");
    SyncTrack& ay = registry.getTrack("a", "y");
    EXPECT_NE(&bx, &ax);
    EXPECT_NE(&ay, &ax);
    EXPECT_EQ(bx.getInt(), 22);
    EXPECT_EQ(ay.getInt(), 33);
    // The file name puts the track's name before its group, the reverse of getTrack's arguments.
    EXPECT_EQ(bx.getFileName(), "data\\__data_x_b.sync");

    // Names and groups are compared byte for byte.
    EXPECT_NE(&registry.getTrack("A", "x"), &ax);
    EXPECT_NE(&registry.getTrack("a", "X"), &ax);
    // Earlier references stay valid while tracks are added.
    EXPECT_EQ(&registry.getTrack("a", "x"), &ax);
    EXPECT_EQ(&registry.getTrack("b", "x"), &bx);
}

// None of the three files exists beforehand, so each track holds just its two sentinels, and at 12
// bytes a record that makes the 24 bytes checked below.
TEST_F(SyncRegistryTest, DemoTracksLiveInTheDataFolder) {
    {
        TestTimer timer;
        Sync registry(kDemoPattern, &timer);
        EXPECT_EQ(registry.getTrack("my", "value").getFileName(), "data\\__data_value_my.sync");
        EXPECT_EQ(registry.getTrack("img", "gak").getFileName(), "data\\__data_gak_img.sync");
        EXPECT_EQ(registry.getTrack("b", "FLASH").getFileName(), "data\\__data_FLASH_b.sync");
    }
    for (const char* file :
         {"__data_value_my.sync", "__data_gak_img.sync", "__data_FLASH_b.sync"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(std::filesystem::file_size(std::filesystem::path("data") / file), 24u);
    }
}

TEST_F(SyncRegistryTest, UnusedOperationsDoNothing) {
    writeBytes(trackFile("g", "t"), record(0, 5, 0));
    TestTimer timer;
    // A fractional row shows the difference between the two fields: time keeps 3.5 while row drops
    // the fraction and gives 3.
    timer.row = 3.5f;
    Sync registry(kDemoPattern, &timer);
    // The track is requested only after these calls, so its value 5 also shows that they leave
    // later lookups working.
    registry.update();
    registry.idle();
    EXPECT_TRUE(registry.isReady());
    registry.setOption(1234);
    EXPECT_EQ(registry.getPosition().time, 3.5f);
    EXPECT_EQ(registry.getPosition().row, 3);
    EXPECT_EQ(registry.getTrack("g", "t").getInt(), 5);
}

// Row 10 lies between the keys at 8 and 16, and without interpolation the value of the key at 8
// holds. A track that started at row 0 would give 1 instead of 2.
TEST_F(SyncRegistryTest, TrackCreatedMidRunStartsAtTheCurrentRow) {
    writeBytes(trackFile("g", "t"), join({record(0, 1, 0), record(8, 2, 0), record(16, 3, 0)}));
    TestTimer timer;
    timer.playing = true;
    timer.row = 10.0f;
    Sync registry(kDemoPattern, &timer);
    // Runs before the track exists, and no update follows, so getTrack itself has to place the new
    // track at the current row.
    registry.update();
    SyncTrack& track = registry.getTrack("g", "t");
    EXPECT_EQ(track.getInt(), 2);
}

} // namespace
