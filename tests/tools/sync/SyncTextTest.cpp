// The text form of sync keys, and the grumblefern-sync command run as a user would run it.
#include "tools/sync/SyncText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The parser tests feed literal text to parseSyncText and flatten the resulting map with rowsOf
// into Row lists, which compare directly with a table of expected keys. The command tests write
// input files into a scratch folder, start the built tool through a shell with SyncToolTest::run,
// then check its exit status, its output and the files left behind. The run method leaves both
// output streams in that same folder and loads them into out and err, so a second call replaces
// what the first one captured.
struct Row {
    std::int32_t row;
    std::int32_t value;
    bool interpolate;
    bool operator==(const Row&) const = default;
};

// The list keeps the map's own iteration order, so comparing it with a literal list checks the
// sorting as well as the keys.
std::vector<Row> rowsOf(const SyncKeyMap& keys) {
    std::vector<Row> rows;
    for (const auto& [row, key] : keys) {
        rows.push_back({row, key.value, key.interpolate});
    }
    return rows;
}

TEST(SyncTextTest, ParsesKeys) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Row> keys;
    };
    // The line "#8 1 1" would be a valid key without its first character, so a parser that missed
    // the comment would show an extra row. The lowest 32-bit value is spelled -2147483647 - 1
    // because 2147483648 does not fit an int, and the minus sign would then apply to a wider type.
    const std::vector<Case> cases = {
        {"empty text", "", {}},
        {"comments and blank lines",
         "# header\n\n   \n0 512 1 # start\n#8 1 1\n",
         {{0, 512, true}}},
        {"tabs, CRLF, no final newline", "0\t1\t0\r\n16  -2  1", {{0, 1, false}, {16, -2, true}}},
        {"any order is sorted",
         "128 1024 0\n0 512 1\n-5 3 0\n",
         {{-5, 3, false}, {0, 512, true}, {128, 1024, false}}},
        {"32-bit extremes",
         "-2147483648 -2147483648 0\n2147483647 2147483647 1\n",
         {{-2147483647 - 1, -2147483647 - 1, false}, {2147483647, 2147483647, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncKeyMap keys;
        SyncTextError error;
        // An assertion rather than an expectation: after a failed parse there are no keys worth
        // comparing, so the test stops here and prints the parser's line and reason.
        ASSERT_TRUE(parseSyncText(c.text, keys, error)) << error.line << ": " << error.reason;
        EXPECT_EQ(rowsOf(keys), c.keys);
    }
}

TEST(SyncTextTest, MalformedLineNamesItsNumber) {
    struct Case {
        std::string text;
        std::size_t line;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"0 1\n", 1, "expected \"row value interpolate\", found 2 fields"},
        {"# ok\n0 1 0\n\n8 2 0 9\n", 4, "expected \"row value interpolate\", found 4 fields"},
        {"0 1 0\nx\n", 2, "expected \"row value interpolate\", found 1 field"},
        {"1.5 1 0\n", 1, "row is not a 32-bit integer: \"1.5\""},
        {"2147483648 1 0\n", 1, "row is not a 32-bit integer: \"2147483648\""},
        {"+3 1 0\n", 1, "row is not a 32-bit integer: \"+3\""},
        {"0 0x10 0\n", 1, "value is not a 32-bit integer: \"0x10\""},
        {"0 -2147483649 0\n", 1, "value is not a 32-bit integer: \"-2147483649\""},
        {"0 1 2\n", 1, "interpolate is not 0 or 1: \"2\""},
        {"0 1 lerp\n", 1, "interpolate is not 0 or 1: \"lerp\""},
        {"5 1 0\n6 1 0\n005 2 1\n", 3, "row 5 already has a key on line 1"},
        {"0 " + std::string(100, '7') + " 0\n", 1,
         "value is not a 32-bit integer: \"77777777777777777777777777777777...\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SyncKeyMap keys;
        SyncTextError error;
        EXPECT_FALSE(parseSyncText(c.text, keys, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.reason, c.reason);
        // Several cases have good lines before the bad one, so this also checks that keys already
        // parsed are not handed out when a later line fails.
        EXPECT_TRUE(keys.empty());
    }
}

TEST(SyncTextTest, FormatsOneLinePerKeyInRowOrder) {
    // Keys go in as 8, lowest, 0 and must come out as lowest, 0, 8, which also shows that rows are
    // ordered as signed numbers.
    SyncKeyMap keys;
    keys[8] = SyncKey{8, 512, false};
    keys[-2147483647 - 1] = SyncKey{-2147483647 - 1, 0, false};
    keys[0] = SyncKey{0, -3, true};
    EXPECT_EQ(formatSyncText(keys), "-2147483648 0 0\n0 -3 1\n8 512 0\n");
}

// The command, run in a scratch folder.
class SyncToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() /
                 ("grumblefern-sync-tool-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run may have left a folder of the same name, and its files would upset the
        // checks on what exists.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static void write(const fs::path& path, const std::string& text) {
        // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
        // statement, so the file is complete before the tool is started.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs the tool with `arguments`; standard output and error land in out and err.
    int run(const std::string& arguments) {
        // The arguments are pasted in unquoted so that one string can hold several; callers quote
        // file names with path().
        const std::string command = std::string("'") + GRUMBLEFERN_SYNC_TOOL + "' " + arguments +
                                    " >'" + (folder / "out").string() + "' 2>'" +
                                    (folder / "err").string() + "'";
        const int status = std::system(command.c_str());
        out = read(folder / "out");
        err = read(folder / "err");
        // std::system returns a wait status, not the exit code itself. An end other than a normal
        // exit gives -1, which no test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string path(const char* name) const { return "'" + (folder / name).string() + "'"; }

    fs::path folder;
    std::string out;
    std::string err;
};

TEST_F(SyncToolTest, BuildThenDumpGivesBackTheText) {
    const std::string canonical = "-5 3 0\n0 512 1\n128 1024 0\n2147483647 0 0\n";
    write(folder / "keys.txt", canonical);
    ASSERT_EQ(run("build " + path("keys.txt") + " " + path("keys.sync")), 0) << err;
    // Four keys at 12 bytes each make 48, which leaves no room for a header.
    EXPECT_EQ(fs::file_size(folder / "keys.sync"), 4u * 12u);
    ASSERT_EQ(run("dump " + path("keys.sync")), 0) << err;
    EXPECT_EQ(out, canonical);
    EXPECT_EQ(err, "");

    // Comments, blanks and order are the author's; the keys come back sorted and bare.
    write(folder / "loose.txt", "# choreography\n128 1024 0   # drop\n\n0 512 1\n");
    ASSERT_EQ(run("build " + path("loose.txt") + " " + path("loose.sync")), 0) << err;
    ASSERT_EQ(run("dump " + path("loose.sync")), 0) << err;
    EXPECT_EQ(out, "0 512 1\n128 1024 0\n");
}

TEST_F(SyncToolTest, MalformedLineFailsAndWritesNothing) {
    write(folder / "bad.txt", "0 512 1\n8 x 0\n");
    EXPECT_EQ(run("build " + path("bad.txt") + " " + path("new.sync")), 1);
    // The message puts file and line before the same reason text that parseSyncText reports.
    EXPECT_EQ(err, "grumblefern-sync: " + (folder / "bad.txt").string() +
                       ":2: value is not a 32-bit integer: \"x\"\n");
    EXPECT_FALSE(fs::exists(folder / "new.sync"));

    // The second build aims at a file that already exists, whose old bytes must survive the
    // failure.
    write(folder / "old.sync", "twelve bytes");
    EXPECT_EQ(run("build " + path("bad.txt") + " " + path("old.sync")), 1);
    EXPECT_EQ(read(folder / "old.sync"), "twelve bytes");
    // The four entries are bad.txt, old.sync, out and err; a fifth would be a temporary file left
    // by the tool.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

TEST_F(SyncToolTest, DumpShowsWhatTheDemoReads) {
    // Row 5 twice (the first one counts), then 6 stray bytes.
    const unsigned char bytes[] = {5, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0,
                                   0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    // The length is passed explicitly because the bytes contain zeros. The 30 bytes are two
    // records of 12 and a remainder of 6.
    write(folder / "odd.sync", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    ASSERT_EQ(run("dump " + path("odd.sync")), 0);
    // The first record's last field holds 7 and is shown as 1.
    EXPECT_EQ(out, "5 1 1\n");
    EXPECT_NE(err.find("1 record(s) on rows that already had a key were ignored"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("6 trailing byte(s) of a partial record were ignored"), std::string::npos)
        << err;
}

TEST_F(SyncToolTest, UsageAndMissingFiles) {
    struct Case {
        std::string arguments;
        int status;
        std::string errorStart;
    };
    // Wrong usage gives status 2 and a file that cannot be read gives 1. File names are quoted for
    // the shell in the arguments but stand bare in the expected messages.
    const std::vector<Case> cases = {
        {"", 2, "usage: grumblefern-sync"},
        {"frobnicate", 2, "usage: grumblefern-sync"},
        {"build only-one", 2, "usage: grumblefern-sync"},
        {"dump " + path("absent.sync"), 1,
         "grumblefern-sync: " + (folder / "absent.sync").string() + ": no such file"},
        {"build " + path("absent.txt") + " " + path("x.sync"), 1,
         "grumblefern-sync: " + (folder / "absent.txt").string() + ": cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(c.arguments), c.status);
        // Just the start is compared, so the rest of the usage text or the system's reason may
        // vary.
        EXPECT_EQ(err.substr(0, c.errorStart.size()), c.errorStart);
    }
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(out.find("row value interpolate"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "x.sync"));
}

} // namespace
