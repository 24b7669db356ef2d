// What an editor may do to a live track: replace its keys and have the next query see them at
// once, make a playing track choose its pair afresh after a seek, and ask whether its file may
// be written; and the reason writeSyncFile gives when it fails.
#include "sync/Sync.h"
#include "sync/SyncFile.h"

#include "SyncTestSupport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace synctest;

namespace {

using SyncTrackEditTest = OneTrackRegistry;

TEST_F(SyncTrackEditTest, ReplacedKeysAnswerTheVeryNextQueryWithinTheSameRow) {
    SyncTrack& track = trackWith(join({record(0, 0, 1), record(8, 512, 0)}));
    moveTo(4.0f, true);
    ASSERT_EQ(track.getInt(), 256);
    ASSERT_FALSE(track.isTriggered());

    SyncKeyMap keys;
    keys[0] = SyncKey{0, 100, false};
    keys[4] = SyncKey{4, 7, true};
    keys[12] = SyncKey{12, 15, false};
    track.replaceKeys(keys);
    EXPECT_FLOAT_EQ(track.getFloat(), 7.0f) << "the cached pair was chosen afresh";
    EXPECT_TRUE(track.isTriggered()) << "a key now sits on the current row";
    moveTo(8.0f, true);
    EXPECT_FLOAT_EQ(track.getFloat(), 11.0f);
    // The bounds come back even when the new keys leave them out.
    ASSERT_EQ(track.getKeys().size(), 5u);
    EXPECT_EQ(track.getKeys().begin()->first, kSyncLowerSentinelRow);
    EXPECT_EQ(track.getKeys().rbegin()->first, kSyncUpperSentinelRow);
}

TEST_F(SyncTrackEditTest, ForgettingThePairFollowsAJumpBackWhilePlaying) {
    SyncTrack& track = trackWith(join({record(0, 1, 0), record(8, 2, 0)}));
    moveTo(10.0f, true);
    ASSERT_EQ(track.getInt(), 2);
    moveTo(3.0f, true);
    ASSERT_EQ(track.getInt(), 2) << "a playing track walks forward only";
    track.forgetPair();
    EXPECT_EQ(track.getInt(), 1);
}

TEST_F(SyncTrackEditTest, OnlyATrackWhoseFileWasReadWholeMayBeWrittenBack) {
    SyncTrack& read = trackWith(join({record(0, 1, 0)}));
    EXPECT_TRUE(read.canWriteBack());
    SyncTrack& missing = sync->getTrack("g", "nofile");
    EXPECT_TRUE(missing.canWriteBack()) << "a missing file is created";

    std::filesystem::create_directories(trackFile("g", "dir"));
    SyncTrack& unreadable = sync->getTrack("g", "dir");
    EXPECT_FALSE(unreadable.canWriteBack());

    Sync noFiles("%s", &timer);
    EXPECT_FALSE(noFiles.getTrack("a", "b").canWriteBack()) << "a pattern that gives no name";
}

TEST_F(SyncTrackEditTest, AFailedWriteGivesTheReasonOfTheStepThatFailed) {
    SyncKeyMap keys;
    keys[0] = SyncKey{0, 1, false};
    const SyncWriteResult noFolder = writeSyncFile("nofolder\\x.sync", keys);
    EXPECT_FALSE(noFolder);
    EXPECT_NE(noFolder.failure.find(std::strerror(ENOENT)), std::string::npos) << noFolder.failure;

    std::filesystem::create_directories("data/target.sync/inside");
    const SyncWriteResult blocked = writeSyncFile("data\\target.sync", keys);
    EXPECT_FALSE(blocked) << "a folder is in the way";
    EXPECT_NE(blocked.failure.find("cannot replace"), std::string::npos)
        << "the reason is the rename's, not a later clean-up's: " << blocked.failure;
}

} // namespace
