// The data file layer: archive first, loose file second, the demo's settings, and the read
// cursor of readDataFile and readDataString.
#include "datafile/DataFile.h"

#include "TestArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace testing_archive;

// Exercises opening files by name and reading them through a cursor. openDataFile works from the
// settings that dataFileSettings returns by reference, so the fixture points them at a temporary
// directory and puts them back after each test; this test relies on finding them untouched. The
// cursor tests skip the disk and build a FileData in memory. Both kinds end in closeDataFile.
TEST(DataFileSettings, DemoValues) {
    const DataFileSettings& s = dataFileSettings();
    EXPECT_EQ(s.archiveName, "quillmoss");
    EXPECT_EQ(s.archivePassword, "Rb7u");
    EXPECT_EQ(s.looseFilePattern, "data/%s");
}

class DataFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The copy must be taken before the fields change, as TearDown writes it back whole. The
        // password is left alone, so archives here are encrypted with the demo's own.
        saved = dataFileSettings();
        std::filesystem::create_directory(dir.file("data"));
        dataFileSettings().archiveName = dir.file("quillmoss");
        dataFileSettings().looseFilePattern = dir.path() + "/data/%s";
    }
    void TearDown() override { dataFileSettings() = saved; }

    void writeArchive(const Archive& archive) { dir.write("quillmoss", archive.bytes()); }
    void writeLoose(const std::string& name, const std::string& text) {
        dir.write("data/" + name, bytesOf(text));
    }

    // The whole file of that name as text, or "<null>".
    static std::string open(const char* name) {
        // The bytes are copied out before closing, since the FileData must not be used afterwards.
        // "<null>" keeps a missing file distinct from an empty one, which gives an empty string.
        FileData* f = openDataFile(name);
        if (f == nullptr) {
            return "<null>";
        }
        EXPECT_EQ(f->position, 0u);
        std::string out(reinterpret_cast<const char*>(f->data), f->size);
        closeDataFile(f);
        return out;
    }

    TempDir dir;
    DataFileSettings saved;
};

TEST_F(DataFileTest, ArchiveFirstThenLooseFile) {
    Entry encrypted;
    encrypted.name = "locked.txt";
    encrypted.content = bytesOf("from the archive");
    encrypted.packed = encrypt(encrypted.content, "Rb7u");
    encrypted.flags = 0x8004;
    // Version 29 makes the archive's entry unusable although its name matches, so the lookup has
    // to go on to the loose file.
    Entry newer;
    newer.name = "newer.txt";
    newer.content = bytesOf("too new");
    newer.packed = newer.content;
    newer.version = 29;
    writeArchive(Archive()
                     .stored("both.txt", bytesOf("archive wins"))
                     .stored("Textures\\Intro.png", bytesOf("intro"))
                     .file(encrypted)
                     .file(newer));
    writeLoose("both.txt", "loose loses");
    writeLoose("loose.txt", "only loose");
    writeLoose("newer.txt", "loose instead");

    EXPECT_EQ(open("both.txt"), "archive wins");
    // Stored as Textures\Intro.png, so the lookup has to ignore case and treat both slashes alike.
    EXPECT_EQ(open("textures/intro.PNG"), "intro");
    EXPECT_EQ(open("locked.txt"), "from the archive");
    EXPECT_EQ(open("loose.txt"), "only loose");
    EXPECT_EQ(open("newer.txt"), "loose instead");
    EXPECT_EQ(open("nowhere.txt"), "<null>");

    // A wrong password: the archive's entry fails its check, the loose file is read.
    dataFileSettings().archivePassword = "nope";
    // Written only now, so the earlier open of locked.txt can't have been answered by a loose
    // file. The changed password takes effect on the next open without any reset.
    writeLoose("locked.txt", "loose copy");
    EXPECT_EQ(open("locked.txt"), "loose copy");
}

TEST_F(DataFileTest, WithoutAnArchiveEveryNameIsLoose) {
    writeLoose("white.png", "white");
    EXPECT_EQ(open("white.png"), "white");
    dir.write("quillmoss", bytesOf("not an archive at all"));
    EXPECT_EQ(open("white.png"), "white");
}

TEST_F(DataFileTest, LooseFilesThatCannotBeReadAreNotFound) {
    writeLoose("empty.bin", "");
    FileData* empty = openDataFile("empty.bin");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
    std::uint8_t record[4];
    EXPECT_EQ(readDataFile(record, 4, 1, empty), 0u);
    closeDataFile(empty);

    std::filesystem::create_directory(dir.file("data/folder"));
    EXPECT_EQ(open("folder"), "<null>");

    // A name whose loose-file name would pass 255 characters is not found, even when the
    // name cut to 255 characters exists.
    const std::string prefix = dir.path() + "/data/";
    // Brings the whole name to exactly 255 characters, which still opens: a 40-character prefix
    // leaves 215. With "ccc" added it is 258, and a silent cut would open this other file.
    const std::string cutName(255 - prefix.size(), 'c');
    writeLoose(cutName, "a different file");
    EXPECT_EQ(open(cutName.c_str()), "a different file");
    EXPECT_EQ(open((cutName + "ccc").c_str()), "<null>");
    EXPECT_EQ(open(nullptr), "<null>");
}

// Both blocks come from malloc, and the caller passes the result to closeDataFile. The extra byte
// is not counted in size; it keeps the request above zero for an empty string.
FileData* memoryFile(const std::string& bytes) {
    auto* f = static_cast<FileData*>(std::malloc(sizeof(FileData)));
    f->size = static_cast<std::uint32_t>(bytes.size());
    f->data = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
    std::memcpy(f->data, bytes.data(), bytes.size());
    f->position = 0;
    return f;
}

TEST(ReadDataFile, WholeRecordsOnly) {
    struct Case {
        std::uint32_t size, recordSize, count, position;
        std::uint32_t expectedCount, expectedPosition;
        const char* what;
    };
    // In the last row 4 + 0xFFFFFFFF wraps to 3 in 32 bits, which looks as if it lay within the 10
    // bytes, so a check on that sum alone would pass.
    const Case cases[] = {
        {10, 4, 3, 0, 2, 8, "two whole records of three fit"},
        {12, 4, 3, 0, 3, 12, "exact fit"},
        {10, 4, 1, 8, 0, 8, "a partial record is never copied"},
        {10, 1, 20, 5, 5, 10, "more asked than left"},
        {10, 11, 1, 0, 0, 0, "a record larger than the file"},
        {10, 4, 0, 0, 0, 0, "no records asked"},
        {10, 0xFFFFFFFFu, 2, 4, 0, 4, "a record size that would wrap the position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileData* f = memoryFile(std::string(c.size, 'x'));
        f->position = c.position;
        std::vector<std::uint8_t> destination(64, 0);
        EXPECT_EQ(readDataFile(destination.data(), c.recordSize, c.count, f), c.expectedCount);
        EXPECT_EQ(f->position, c.expectedPosition);
        closeDataFile(f);
    }
    FileData* f = memoryFile("abcdefgh");
    std::uint32_t words[2] = {};
    EXPECT_EQ(readDataFile(words, 4, 2, f), 2u);
    EXPECT_EQ(std::memcmp(words, "abcdefgh", 8), 0);
    EXPECT_EQ(readDataFile(nullptr, 4, 1, f), 0u);
    EXPECT_EQ(readDataFile(words, 4, 1, nullptr), 0u);
    closeDataFile(f);
}

TEST(ReadDataString, StringsAtTheCursor) {
    FileData* f = memoryFile(std::string("abc\0\0def", 8));
    char* s = readDataString(f);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(f->position, 4u);
    std::free(s);
    s = readDataString(f);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(f->position, 5u);
    std::free(s);
    // The last string has no terminator: it ends with the data.
    s = readDataString(f);
    EXPECT_STREQ(s, "def");
    // 5 + 3 characters + 1 for the absent terminator = 9, one past the 8 bytes. Later reads must
    // allow for a position beyond size, as 8 - 9 would wrap to a huge unsigned count.
    EXPECT_EQ(f->position, 9u);
    std::free(s);
    // Past the end: an empty string, and nothing read outside the data.
    s = readDataString(f);
    EXPECT_STREQ(s, "");
    std::free(s);
    std::uint8_t b;
    EXPECT_EQ(readDataFile(&b, 1, 1, f), 0u);
    closeDataFile(f);
    EXPECT_EQ(readDataString(nullptr), nullptr);
}

TEST(CloseDataFile, NullIsIgnored) {
    // Lets a caller close the result of a failed open without testing it first.
    EXPECT_EQ(closeDataFile(nullptr), 0);
}

} // namespace
