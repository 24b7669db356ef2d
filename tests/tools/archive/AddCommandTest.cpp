// grumblefern-archive a: options before or after the files, names relative to -C or the
// working folder with '\' between folders, the levels, solid and password options, the
// refusals and their exit status; the password never appears in any output; standard
// extractors (unar, when installed) read what it writes.
#include "tests/tools/archive/PackCorpus.h"
#include "tests/tools/archive/PackTestSupport.h"
#include "tools/archive/Commands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using pack_test::Bytes;

// The tests search all output for this text, so it must not occur in an expected message or a
// path. It is also put between single quotes in a shell command further down and so must not
// contain one.
constexpr const char* kPassword = "Zq9-unseen-Password";

// Runs `a` with the arguments; collects what it printed.
struct CommandRun {
    int status;
    std::string output;
};

// The arguments are taken by value because argv needs writable strings, and the pointers lead into
// this copy, which lives until the call has returned. Standard output comes first in the result
// and standard error after it, whatever order they were printed in.
CommandRun runAddWith(std::vector<std::string> args) {
    // This has to come before the pointers are collected: inserting may move the strings and would
    // leave earlier pointers dangling.
    args.insert(args.begin(), "a");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // The closing null pointer follows the convention for argv and is not part of the count passed
    // on.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = runAdd(static_cast<int>(args.size()), argv.data());
    std::string output = ::testing::internal::GetCapturedStdout();
    output += ::testing::internal::GetCapturedStderr();
    return {status, output};
}

// Each test gets a fresh folder with a picture in a subfolder, a text file and an empty file, so
// tests can change modes, times and archives without disturbing each other. The empty file serves
// both as an entry and as a password file with nothing in it.
class AddCommand : public ::testing::Test {
protected:
    void SetUp() override {
        pack_test::writeFile(folder.file("content/pictures/title1.png"), Bytes(3000, 0x33));
        pack_test::writeFile(folder.file("content/music.ogg"), pack_corpus::text(5000, 1));
        pack_test::writeFile(folder.file("content/empty.txt"), {});
        // The line ends in CR LF, so a run with this file gives the right password only if both
        // characters are taken off.
        const std::string line = std::string(kPassword) + "\r\n";
        pack_test::writeFile(folder.file("password.txt"), Bytes(line.begin(), line.end()));
    }
    pack_test::TempFolder folder;
};

// Every case must lead to the same two entries, pictures\title1.png and music.ogg, however the
// arguments are written. The cases put -C before and after the files, end the folder with a slash,
// use a doubled slash and a leading "./", attach the password to -p or pass it apart, and close
// the options with "--". A null password means the archive is read without one.
TEST_F(AddCommand, StoresEachFileUnderThePathItWasGiven) {
    struct Case {
        std::vector<std::string> args; // after the archive name
        const char* password;
    };
    const std::string dir = folder.file("content");
    const Case cases[] = {
        {{"pictures/title1.png", "music.ogg", "-C", dir}, nullptr},
        {{"-C", dir, "-m5", "-s", "pictures//title1.png", "./music.ogg"}, nullptr},
        {{"-m0", "pictures/title1.png", "-C", dir + "/", "music.ogg", "-p", kPassword}, kPassword},
        {{"-C", dir, "-p", kPassword, "-s", "--", "pictures/title1.png", "music.ogg"}, kPassword},
        {{"pictures/title1.png", "--password-file", folder.file("password.txt"), "music.ogg", "-C",
          dir},
         kPassword},
        {{"-C", dir, std::string("-p") + kPassword, "-m2", "pictures/title1.png", "music.ogg"},
         kPassword},
    };
    for (const Case& c : cases) {
        const std::string archive = folder.file("out.rar");
        std::vector<std::string> args = {archive};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandRun run = runAddWith(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find(kPassword), std::string::npos);
        // Entries are looked up with '\' between folders, while the files on disk use '/', so the
        // name is converted back before the comparison.
        for (const char* name : {"pictures\\title1.png", "music.ogg"}) {
            SCOPED_TRACE(name);
            Bytes back;
            ASSERT_TRUE(pack_test::extract(archive, name, c.password, back));
            std::string file = name;
            std::replace(file.begin(), file.end(), '\\', '/');
            EXPECT_TRUE(back == pack_test::readFile(dir + "/" + file));
        }
        // Without -f an existing archive is refused, so the next case could not run with this one
        // still there.
        std::remove(archive.c_str());
    }
}

// Both the archive name and the file name are relative here, so the archive must appear in the
// working folder and the entry must keep its "content" folder.
TEST_F(AddCommand, NamesAreRelativeToTheWorkingFolderWithoutC) {
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    const CommandRun run = runAddWith({"rel.rar", "content/music.ogg"});
    // The working folder belongs to the whole process. It is put back before the run's result is
    // checked, so a failed run does not leave later tests in a folder that is about to go.
    ASSERT_EQ(::chdir(previous), 0);
    ASSERT_EQ(run.status, 0) << run.output;
    Bytes back;
    EXPECT_TRUE(pack_test::extract(folder.file("rel.rar"), "content\\music.ogg", nullptr, back));
    EXPECT_TRUE(back == pack_test::readFile(folder.file("content/music.ogg")));
}

// Status 1 stands for a file or password that cannot be used, status 2 for a command line that
// cannot be understood, such as an unknown option, no files or a -p at the end without its value.
// Most cases carry the password, since an error message that repeats the arguments is where it
// could slip out.
TEST_F(AddCommand, RefusalsLeaveNoArchiveAndNeverShowThePassword) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message; // expected within the output
    };
    // The folder is put in front of a name in some cases to make a path that is not relative,
    // which is refused even though the file exists.
    const std::string dir = folder.file("content");
    const std::string archive = folder.file("refused.rar");
    const Case cases[] = {
        {{archive, "-C", dir, "missing.png", "-p", kPassword},
         1,
         "grumblefern-archive: cannot open " + dir + "/missing.png: No such file or directory\n"},
        {{archive, "-p", kPassword, dir + "/music.ogg"},
         1,
         "grumblefern-archive: " + dir +
             "/music.ogg: give a relative path to a file, without \"..\"\n"},
        {{archive, "-C", dir, "../content/music.ogg", "-p", kPassword},
         1,
         "grumblefern-archive: ../content/music.ogg: give a relative path to a file, without "
         "\"..\"\n"},
        {{archive, "-C", dir, "pictures", "-p", kPassword},
         1,
         "grumblefern-archive: " + dir + "/pictures: not a regular file\n"},
        {{archive, "-C", dir, "music.ogg", "-p", ""},
         1,
         "grumblefern-archive: empty password (leave out -p for an archive without one)\n"},
        {{archive, "-C", dir, "music.ogg", "./music.ogg", "-p", kPassword},
         1,
         "grumblefern-archive: two files would have the same name in the archive: music.ogg\n"},
        {{archive, "-C", dir, "music.ogg", "--password-file", dir + "/none.txt"},
         1,
         "grumblefern-archive: cannot read the password file " + dir + "/none.txt\n"},
        {{archive, "-C", dir, "music.ogg", "--password-file", dir + "/empty.txt"},
         1,
         "grumblefern-archive: empty password (leave out -p for an archive without one)\n"},
        {{archive, "-C", dir, "music.ogg", "-m9", "-p", kPassword},
         2,
         "grumblefern-archive: unknown option -m9\n"},
        {{archive, "-C", dir, "-p", kPassword}, 2, "usage: grumblefern-archive a ARCHIVE FILE..."},
        {{archive, "music.ogg", "-C", dir, "-p"},
         2,
         "usage: grumblefern-archive a ARCHIVE FILE..."},
        {{}, 2, "usage: grumblefern-archive a ARCHIVE FILE..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandRun run = runAddWith(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(kPassword), std::string::npos);
        // All cases share one archive path and nothing removes it between them, so a file left by
        // one case would also fail those after it. The name with ".partial" is checked too, so
        // that no half-written file stays behind.
        EXPECT_FALSE(std::filesystem::exists(archive));
        EXPECT_FALSE(std::filesystem::exists(archive + ".partial"));
    }
}

TEST_F(AddCommand, AnExistingArchiveIsReplacedWholeOnlyWhenAsked) {
    const std::string archive = folder.file("again.rar");
    const std::string content = folder.file("content");
    ASSERT_EQ(runAddWith({archive, "-C", content, "music.ogg"}).status, 0);
    // The bytes are kept to show that the refused run below changes nothing, not even by adding an
    // entry.
    const Bytes before = pack_test::readFile(archive);

    // Without -f nothing is added to it, and nothing is replaced.
    const CommandRun refused = runAddWith({archive, "-C", content, "empty.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("again.rar exists (give -f to replace it"), std::string::npos)
        << refused.output;
    EXPECT_TRUE(pack_test::readFile(archive) == before);

    // With -f the new archive holds only what this run was given: music.ogg is gone.
    ASSERT_EQ(runAddWith({archive, "-C", content, "empty.txt", "-f"}).status, 0);
    Bytes back;
    EXPECT_TRUE(pack_test::extract(archive, "empty.txt", nullptr, back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(pack_test::extract(archive, "music.ogg", nullptr, back));
    // One empty entry needs 7 bytes of marker, 13 of main header, 32 of file header and 9 of name,
    // 61 in all. A size above 100 would mean that data of the earlier archive is still there.
    EXPECT_LT(std::filesystem::file_size(archive), 100u);

    // A file that is not an archive is never replaced, even with -f.
    const std::string notArchive = folder.file("notes.rar");
    pack_test::writeFile(notArchive, Bytes(100000, 0xEE));
    const CommandRun kept = runAddWith({notArchive, "-C", content, "empty.txt", "-f"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.output.find("notes.rar exists and is not an archive: not replaced"),
              std::string::npos)
        << kept.output;
    EXPECT_TRUE(pack_test::readFile(notArchive) == Bytes(100000, 0xEE));
}

// File times are stored as local time, so the zone is set to UTC to make the expected fields the
// same on every machine. Level 0 is used, and the entries stand in the order of the arguments,
// music.ogg first.
TEST_F(AddCommand, HeadersCarryTheFilesTimesAndAttributes) {
    const char* previousTz = std::getenv("TZ");
    // The value is copied because setenv may invalidate the text getenv returned. The pointer
    // itself later tells only whether the variable was set at all, since unset and empty are
    // different.
    const std::string savedTz = previousTz != nullptr ? previousTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string dir = folder.file("content");
    const timespec times[2] = {{1623752430, 0}, {1623752430, 0}}; // 2021-06-15 10:20:30 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/music.ogg").c_str(), times, 0), 0);
    ASSERT_EQ(::chmod((dir + "/empty.txt").c_str(), 0444), 0);
    const std::string archive = folder.file("times.rar");
    const CommandRun run = runAddWith({archive, "-C", dir, "music.ogg", "empty.txt", "-m0"});
    if (previousTz != nullptr) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    // The status is checked only after the zone is restored, because ASSERT leaves the test at
    // once.
    ASSERT_EQ(run.status, 0) << run.output;

    const Bytes bytes = pack_test::readFile(archive);
    // The top byte is made unsigned before its shift, since a value of 0x80 or more shifted by 24
    // would not fit an int. Reading with at() turns a short archive into an exception instead of a
    // read past its end.
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 |
                                          bytes.at(at + 2) << 16 |
                                          static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
    };
    // The first file header follows the 7 bytes of marker and the 13 of the main header. Within it
    // the packed size is at offset 7, the time at 20 and the attributes at 28.
    const std::size_t first = 7 + 13;
    // The year counts from 1980, so 2021 is 41, and seconds are kept in steps of two, so 30
    // becomes 15.
    EXPECT_EQ(le32(first + 20),
              (41u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 15u);
    EXPECT_EQ(le32(first + 28), 0x20u) << "archive attribute";
    // The next header starts after the 32 fixed bytes, the 9 characters of "music.ogg" and the
    // packed data.
    const std::size_t second = first + 32 + 9 + le32(first + 7);
    EXPECT_EQ(le32(second + 28), 0x21u) << "read-only and archive attributes";
}

// A standard extractor reads solid, encrypted and plain archives of the corpus alike.
TEST(AddCommandInterop, UnarExtractsWhatThePackerWrites) {
    if (std::system("unar -v >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "unar is not installed (Debian package unar)";
    }
    pack_test::TempFolder folder;
    std::vector<pack_corpus::CorpusFile> files = pack_corpus::corpus();
    std::vector<std::string> names;
    for (const pack_corpus::CorpusFile& f : files) {
        if (f.name == "large.bin") {
            continue;
        }
        // Corpus names use '\', but here they become files on disk and arguments, both with '/'.
        std::string path = f.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        pack_test::writeFile(folder.file("in/" + path), f.data);
        names.push_back(path);
    }
    struct Mode {
        std::vector<std::string> options;
    };
    const Mode modes[] = {
        {{"-m1"}}, {{"-m3", "-s"}}, {{"-m5", "-s", "-p", kPassword}}, {{"-m0", "-p", kPassword}}};
    for (const Mode& m : modes) {
        std::string what;
        for (const std::string& o : m.options) {
            // The trace is printed when a check fails, so the password is replaced by a word in
            // it.
            what += o == kPassword ? "PASSWORD " : o + " ";
        }
        SCOPED_TRACE(what);
        const std::string archive = folder.file("interop.rar");
        // The archive of the previous mode is still there, so -f is needed from the second round
        // on.
        std::vector<std::string> args = {archive, "-f", "-C", folder.file("in")};
        args.insert(args.end(), names.begin(), names.end());
        args.insert(args.end(), m.options.begin(), m.options.end());
        ASSERT_EQ(runAddWith(args).status, 0);
        const std::string out = folder.file("out");
        // Files extracted in an earlier round would satisfy the comparison even if this one wrote
        // nothing.
        std::filesystem::remove_all(out);
        // The password is given for plain archives as well, so one command serves all modes. With
        // -D unar makes no folder of its own around the entries, which the comparison below relies
        // on.
        const std::string command = "unar -q -D -p '" + std::string(kPassword) + "' -o '" + out +
                                    "' '" + archive + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        for (const std::string& name : names) {
            EXPECT_TRUE(pack_test::readFile(out + "/" + name) ==
                        pack_test::readFile(folder.file("in/" + name)))
                << name;
        }
    }
}

} // namespace
