// Sync data files: what a track reads from its file, what it writes back at the end of the run,
// the file names it gets, and that writing back never damages the file that was there.
#include "sync/SyncFile.h"
#include "sync/Sync.h"

#include "SyncTestSupport.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace synctest;
namespace fs = std::filesystem;

namespace {

// Tests sync files from single records up to a registry's whole run. Most of the tests plant bytes
// in a scratch folder, load them through a Sync or the file functions, and compare the bytes left
// afterwards. Destroying the Sync is what writes the tracks back, so registries live in an inner
// scope or are reset before the files are examined. SyncWriteBackTest loads a known file first, so
// that each test can then disturb the disk or folder before the write.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// The sentinels sit at the two ends of the 32-bit row range, so a row from a file lies between
// them or on one of them.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The two sentinel records, written out by hand.
const Bytes kSentinelFile = {
    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Keeps the map's own order, so comparing the result with a list checks the sorting as well as the
// rows.
std::vector<std::int32_t> rowsOf(const SyncKeyMap& keys) {
    std::vector<std::int32_t> rows;
    for (const auto& entry : keys) {
        rows.push_back(entry.first);
    }
    return rows;
}

// Adds a one-track round trip and a check for stray files to the scratch folder. Paths are
// relative, so they work only while that folder is the working folder.
class SyncFileTest : public ScratchFolder {
protected:
    // Reads ("g", "t") from `file` (none when absent) and ends the run; returns the keys read.
    SyncKeyMap runWith(const std::optional<Bytes>& file) {
        if (file) {
            writeBytes(trackFile("g", "t"), *file);
        }
        // The timer comes before the registry that points to it, so it is destroyed after it. The
        // returned map is built before either goes, and the write-back follows, so the caller gets
        // the keys as read and can then inspect the file.
        TestTimer timer;
        Sync registry(kDemoPattern, &timer);
        return registry.getTrack("g", "t").getKeys();
    }

    // No temporary file is left beside the tracks.
    void expectNoLeftovers() {
        // Looks only at the top level of data/, and a folder whose name ends in .sync passes too,
        // which the tests that put a folder in the file's place rely on.
        for (const auto& entry : fs::directory_iterator("data")) {
            EXPECT_EQ(entry.path().extension(), ".sync") << entry.path();
        }
    }
};

// Each case gives the input file, the rows expected in memory and the exact bytes expected after
// the run. Two records, for instance, are 24 bytes going in and 48 coming out, with a sentinel
// added on each side.
TEST_F(SyncFileTest, ReadAndWrittenBack) {
    struct Case {
        const char* what;
        std::optional<Bytes> file;
        std::vector<std::int32_t> rows;
        Bytes writtenBack;
    };
    const Bytes sentinelLow = record(kMin, 0, 0);
    const Bytes sentinelHigh = record(kMax, 0, 0);
    // Several cases share this result because they differ only in order or in trailing bytes,
    // which must not affect what is written.
    const Bytes twoKeys = join({sentinelLow, record(0, 0, 1), record(8, 512, 0), sentinelHigh});
    const std::vector<Case> cases = {
        {"no file", std::nullopt, {kMin, kMax}, kSentinelFile},
        {"empty file", Bytes{}, {kMin, kMax}, kSentinelFile},
        {"two records gain the sentinels",
         join({record(0, 0, 1), record(8, 512, 0)}),
         {kMin, 0, 8, kMax},
         twoKeys},
        {"records out of order are written back sorted",
         join({record(8, 512, 0), record(0, 0, 1)}),
         {kMin, 0, 8, kMax},
         twoKeys},
        {"30 bytes: the partial record is dropped",
         join({record(0, 0, 1), record(8, 512, 0), Bytes{1, 2, 3, 4, 5, 6}}),
         {kMin, 0, 8, kMax},
         twoKeys},
        {"11 bytes: nothing but a partial record", Bytes(11, 0xAB), {kMin, kMax}, kSentinelFile},
        {"duplicate row keeps the first record",
         join({record(5, 1, 1), record(5, 2, 0), record(9, 3, 0), record(5, 4, 0)}),
         {kMin, 5, 9, kMax},
         join({sentinelLow, record(5, 1, 1), record(9, 3, 0), sentinelHigh})},
        {"sentinel rows from the file keep their value and flag",
         join({record(kMax, 9, 0), record(kMin, 7, 1)}),
         {kMin, kMax},
         join({record(kMin, 7, 1), record(kMax, 9, 0)})},
        {"only the missing sentinel is added",
         join({record(kMin, -1, 0), record(4, 4, 0)}),
         {kMin, 4, kMax},
         join({record(kMin, -1, 0), record(4, 4, 0), sentinelHigh})},
        {"any non-zero flag sets it; padding is written as zero",
         join({record(3, 6, 0x80, 0xEE)}),
         {kMin, 3, kMax},
         join({sentinelLow, record(3, 6, 1), sentinelHigh})},
        {"the written-back file reads back the same", twoKeys, {kMin, 0, 8, kMax}, twoKeys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left its written-back file here; without this removal the "no file"
        // case could start from old data.
        fs::remove(trackFile("g", "t"));
        const SyncKeyMap keys = runWith(c.file);
        EXPECT_EQ(rowsOf(keys), c.rows);
        EXPECT_EQ(readBytes(trackFile("g", "t")), c.writtenBack);
        expectNoLeftovers();
    }
}

// The row's bytes 78 56 34 12 start with the lowest, giving 0x12345678, and FE FF FF FF is -2 in
// two's complement, so a wrong byte order or a lost sign shows at once.
TEST_F(SyncFileTest, RecordsDecodeLittleEndian) {
    const Bytes bytes = {0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00};
    const SyncKey key = decodeSyncRecord(bytes.data());
    EXPECT_EQ(key.row, 0x12345678);
    EXPECT_EQ(key.value, -2);
    EXPECT_TRUE(key.interpolate);
    // Filled with 0xCC so that a byte the encoder failed to write, padding included, would differ
    // from the expected zero.
    Bytes encoded(kSyncRecordSize, 0xCC);
    encodeSyncRecord(key, encoded.data());
    EXPECT_EQ(encoded, bytes);
}

// The name fills the first %s and the group the second. Rejected input must yield both a false
// result and an empty file name.
TEST_F(SyncFileTest, FileNamesFromThePattern) {
    struct Case {
        const char* what;
        std::string pattern;
        std::string name;
        std::string group;
        std::optional<std::string> fileName;
    };
    const std::string prefix = "data\\__data_";
    const std::string suffix = ".sync";
    // Name and group that fill the 255 characters exactly (with the '_' between them).
    const std::size_t room = 255 - prefix.size() - suffix.size() - 1;
    const std::string fits(room - 2, 'n');
    const std::vector<Case> cases = {
        {"name first, group second", kDemoPattern, "value", "my", "data\\__data_value_my.sync"},
        {"255 characters fit", kDemoPattern, fits, "gg", prefix + fits + "_gg" + suffix},
        {"256 characters do not", kDemoPattern, fits, "ggg", std::nullopt},
        {"far too long", kDemoPattern, std::string(5000, 'n'), "g", std::nullopt},
        {"a zero byte in the name", kDemoPattern, std::string("va\0lue", 6), "my", std::nullopt},
        {"a zero byte in the group", kDemoPattern, "value", std::string("m\0y", 3), std::nullopt},
        {"percent signs in names are text", kDemoPattern, "100%d", "%s",
         "data\\__data_100%d_%s.sync"},
        {"literal percent in the pattern", "%s%%%s", "a", "b", "a%b"},
        {"one conversion only", "data\\%s.sync", "a", "b", std::nullopt},
        {"three conversions", "%s%s%s", "a", "b", std::nullopt},
        {"another conversion", "%s_%d_%s", "a", "b", std::nullopt},
        {"a trailing percent", "%s_%s%", "a", "b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts non-empty so that a failed call has to clear it; otherwise the old text could
        // pass for a usable name.
        std::string fileName = "stale";
        const bool made = formatSyncFileName(c.pattern, c.name, c.group, fileName);
        EXPECT_EQ(made, c.fileName.has_value());
        EXPECT_EQ(fileName, c.fileName.value_or(""));
    }
}

// A file is planted under the shortened name with value 77 at row 0. Reading it would turn the
// track's 0 into 77, and writing it would add sentinels to its single record.
TEST_F(SyncFileTest, NameTooLongGetsNoFileAtAll) {
    const std::string longName(300, 'n');
    // The name cut to 255 characters: it must not be read, nor written.
    const std::string cut = ("data\\__data_" + longName + "_g.sync").substr(0, 255);
    // Drops the five characters of "data\", since the folder is given separately. The 250 that
    // remain are short enough for the file system to accept, so the planted file can exist.
    const fs::path cutFile = fs::path("data") / cut.substr(5);
    writeBytes(cutFile, record(0, 77, 0));
    {
        TestTimer timer;
        Sync registry(kDemoPattern, &timer);
        SyncTrack& track = registry.getTrack("g", longName);
        EXPECT_EQ(track.getFileName(), "");
        EXPECT_EQ(track.getInt(), 0);
        EXPECT_EQ(rowsOf(track.getKeys()), (std::vector<std::int32_t>{kMin, kMax}));
    }
    EXPECT_EQ(readBytes(cutFile), record(0, 77, 0));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("data")) {
        ++files;
    }
    // Counted after the registry is gone: one file means the write-back created nothing under
    // another name either.
    EXPECT_EQ(files, 1u);
}

// The difference matters at the end of a run: a missing file may be created, while one that failed
// to read must be left alone.
TEST_F(SyncFileTest, ReadStatusTellsMissingFromFailed) {
    SyncKeyMap keys;
    EXPECT_EQ(readSyncFile("data\\absent.sync", keys).status, SyncFileStatus::missing);
    fs::create_directory("data/folder.sync");
    EXPECT_EQ(readSyncFile("data\\folder.sync", keys).status, SyncFileStatus::failed);
    // The link points to itself, so opening it fails although the name exists, which must not
    // count as missing.
    fs::create_symlink("loop.sync", "data/loop.sync");
    EXPECT_EQ(readSyncFile("data\\loop.sync", keys).status, SyncFileStatus::failed);

    // The file is 26 bytes: two whole records and 2 bytes over. The second record repeats row 1,
    // so it counts both as a record and as a duplicate, and the first one's value 2 stays.
    writeBytes("data/ok.sync", join({record(1, 2, 0), record(1, 3, 0), Bytes{9, 9}}));
    const SyncFileReport report = readSyncFile("data\\ok.sync", keys);
    EXPECT_EQ(report.status, SyncFileStatus::read);
    EXPECT_EQ(report.records, 2u);
    EXPECT_EQ(report.duplicateRecords, 1u);
    EXPECT_EQ(report.trailingBytes, 2u);
    EXPECT_EQ(keys.at(1).value, 2);

    // A stream that cannot be read reports the read error.
    std::FILE* writeOnly = std::fopen("data/write-only.sync", "wb");
    ASSERT_NE(writeOnly, nullptr);
    EXPECT_EQ(readSyncRecords(writeOnly, keys).status, SyncFileStatus::failed);
    // readSyncRecords leaves the stream open, so the caller closes it.
    std::fclose(writeOnly);
}

// A temporary file named by lengthening the target's name would pass the limit for the longest
// names here, so such a track would be readable but never saved. The test goes byte by byte up to
// that limit.
TEST_F(SyncFileTest, EveryNameTheReaderAcceptsIsWrittenBack) {
    // A pattern without a folder puts the whole name in the working folder, so its own name can
    // reach the file system's limit of 255 bytes.
    const std::string pattern = "%s_%s.sync";
    for (std::size_t length : {250u, 251u, 252u, 253u, 254u, 255u}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        // "_g.sync" takes 7 bytes, so a length of 255 leaves 248 for the name.
        const std::string name(length - std::string("_g.sync").size(), 'n');
        const std::string fileName = name + "_g.sync";
        ASSERT_EQ(fileName.size(), length);
        writeBytes(fileName, record(4, 44, 0));
        // A failed write-back is reported on standard error and nowhere else the test could see,
        // so the capture has to span the registry's destruction.
        testing::internal::CaptureStderr();
        {
            TestTimer timer;
            Sync registry(pattern, &timer);
            EXPECT_EQ(rowsOf(registry.getTrack("g", name).getKeys()),
                      (std::vector<std::int32_t>{kMin, 4, kMax}));
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(readBytes(fileName),
                  join({record(kMin, 0, 0), record(4, 44, 0), record(kMax, 0, 0)}));
        fs::remove(fileName);
        // The track's file was removed just above, so a count of 1 leaves room for data/ alone.
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1)
            << "only data/ is left: no temporary file";
    }
}

// Calls the writer directly, without a registry, to see the reason it returns. The folder standing
// in for the file holds an entry because a rename can never replace a folder that is not empty.
TEST_F(SyncFileTest, WriteFailuresGiveTheirReason) {
    const SyncKeyMap keys = {{1, SyncKey{1, 2, false}}};
    struct Case {
        const char* what;
        std::string fileName;
        std::string failure;
    };
    fs::create_directory("data/full.sync");
    writeBytes("data/full.sync/inside", Bytes{1});
    const Case cases[] = {
        {"no such folder", "nowhere\\t.sync",
         "cannot create a temporary file in nowhere: No such file or directory"},
        {"a folder where the file should go", "data\\full.sync", "cannot replace it: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SyncWriteResult result = writeSyncFile(c.fileName, keys);
        EXPECT_FALSE(result);
        // Compares only the beginning, as the second case leaves the system's own wording open;
        // the full text is shown if it differs.
        EXPECT_EQ(result.failure.substr(0, c.failure.size()), c.failure) << result.failure;
        expectNoLeftovers();
    }
    const SyncWriteResult written = writeSyncFile("data\\ok.sync", keys);
    EXPECT_TRUE(written);
    EXPECT_EQ(written.failure, "");
    // The result is 12 bytes, one record: writeSyncFile writes the keys it is given and adds no
    // sentinels of its own.
    EXPECT_EQ(readBytes("data/ok.sync"), record(1, 2, 0));
}

TEST_F(SyncFileTest, FileThatCouldNotBeReadIsNotOverwritten) {
    // A file that exists but cannot be opened: replacing it would lose whatever it holds.
    fs::create_symlink("__data_t_g.sync", trackFile("g", "t"));
    {
        TestTimer timer;
        Sync registry(kDemoPattern, &timer);
        EXPECT_EQ(registry.getTrack("g", "t").getInt(), 0);
    }
    // A write-back by rename would have put a regular file in the link's place, so finding the
    // link still there shows that none took place.
    EXPECT_TRUE(fs::is_symlink(trackFile("g", "t")));
    expectNoLeftovers();
}

// Write-back that fails must leave the old file exactly as it was.
class SyncWriteBackTest : public SyncFileTest {
protected:
    void SetUp() override {
        SyncFileTest::SetUp();
        // Gives 200 ascending, distinct rows with flags of 0 or 1 and zero padding, 2400 bytes in
        // all. Records in this form come back byte for byte when written again.
        for (std::int32_t row = 0; row < 200; ++row) {
            const Bytes one = record(row, row * 3, static_cast<unsigned char>(row % 2));
            oldFile.insert(oldFile.end(), one.begin(), one.end());
        }
        writeBytes(trackFile("g", "t"), oldFile);
        registry = std::make_unique<Sync>(kDemoPattern, &timer);
        // The 200 rows plus the two sentinels. This confirms that the file was really loaded, so
        // the later write-back has something to lose.
        ASSERT_EQ(registry->getTrack("g", "t").getKeys().size(), 202u);
    }

    Bytes oldFile;
    // Declared before the registry so that it is destroyed after it, as members go in reverse
    // order.
    TestTimer timer;
    // Resetting this runs the write-back at a moment the test picks, after it has set up the
    // failure.
    std::unique_ptr<Sync> registry;
};

// The track needs 202 records of 12 bytes, 2424 in all, so a limit of 1000 bytes lets the write
// begin but not finish.
TEST_F(SyncWriteBackTest, FullDiskLeavesTheOldFile) {
    // A file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit previousLimit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    // By default this signal ends the process. Ignored, it lets the write return an error that the
    // writer can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previousLimit;
    // Only the soft limit is lowered; the hard one stays, so the process is allowed to raise it
    // again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    registry.reset();
    // Restored before any check, so that the limit cannot affect the test program's own output or
    // later tests.
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(readBytes(trackFile("g", "t")), oldFile);
    expectNoLeftovers();
}

// The swap happens after SetUp has loaded the track, so reading succeeds and only the final
// replacement fails. The temporary file has been written by then and must be removed again.
TEST_F(SyncWriteBackTest, TargetThatCannotBeReplacedStaysAsItWas) {
    // The target becomes a folder with something in it: the rename fails.
    fs::remove(trackFile("g", "t"));
    fs::create_directory(trackFile("g", "t"));
    writeBytes(trackFile("g", "t") / "inside", oldFile);
    registry.reset();

    ASSERT_TRUE(fs::is_directory(trackFile("g", "t")));
    EXPECT_EQ(readBytes(trackFile("g", "t") / "inside"), oldFile);
    expectNoLeftovers();
}

TEST_F(SyncWriteBackTest, FailureIsNamedOnStandardError) {
    fs::remove(trackFile("g", "t"));
    fs::create_directory(trackFile("g", "t"));
    writeBytes(trackFile("g", "t") / "inside", oldFile);
    testing::internal::CaptureStderr();
    registry.reset();
    const std::string message = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so 0 means the message begins with this
    // text. The system's reason follows it and is not compared.
    EXPECT_EQ(message.rfind("could not write back data\\__data_t_g.sync: cannot replace it: ", 0),
              0u)
        << message;
    EXPECT_EQ(message.back(), '\n');
}

// Without write permission on the folder no temporary file can be created in it, so the write-back
// fails before it reaches the old file.
TEST_F(SyncWriteBackTest, ReadOnlyFolderLeavesTheOldFile) {
    fs::permissions("data", fs::perms::owner_read | fs::perms::owner_exec);
    // Some users, root among them, are not bound by the permission bits; the probe finds this out
    // by trying, and the test is then skipped because nothing would fail.
    if (std::FILE* probe = std::fopen("data/probe", "wb")) {
        std::fclose(probe);
        fs::remove("data/probe");
        GTEST_SKIP() << "this user can write into read-only folders";
    }
    registry.reset();
    fs::permissions("data", fs::perms::owner_all);

    EXPECT_EQ(readBytes(trackFile("g", "t")), oldFile);
    expectNoLeftovers();
}

TEST_F(SyncWriteBackTest, SuccessfulWriteReplacesTheFileWhole) {
    registry.reset();
    const Bytes written = readBytes(trackFile("g", "t"));
    ASSERT_EQ(written.size(), 202u * kSyncRecordSize);
    // Without the first and last 12 bytes, the sentinels, the 2424 written bytes must equal the
    // original 2400.
    EXPECT_EQ(Bytes(written.begin() + kSyncRecordSize, written.end() - kSyncRecordSize), oldFile);
    expectNoLeftovers();
}

} // namespace
