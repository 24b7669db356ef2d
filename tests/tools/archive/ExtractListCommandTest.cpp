// grumblefern-archive x and l, run as a program: the real archives' entries come back
// byte-exact through x, exit statuses tell found from not found and every failure says why,
// existing files are kept unless -f and failures leave no partial file, every entry comes out
// into a folder in one pass with unsafe names refused, listings name every entry and say when
// the archive is damaged, --help prints the usage, and a password given on the command line
// never shows in what the command prints.
#include "tests/datafile/Sha256.h"
#include "tests/datafile/TestArchive.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace testing_archive;

// A status of -1 stands for a run that did not exit normally; no test expects it, so such a run
// cannot pass for an ordinary failure.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command with these arguments (each quoted for the shell).
ToolRun runTool(const std::vector<std::string>& args, const TempDir& dir) {
    // The macro must expand to a string literal, since it is joined to the quotes around it when
    // the test is compiled.
    std::string command = "'" GRUMBLEFERN_ARCHIVE_TOOL "'";
    for (const std::string& a : args) {
        std::string quoted;
        for (char c : a) {
            // A single quote cannot be escaped inside single quotes, so it closes the quoting,
            // adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty argument
            // still reaches the command, as ''.
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        command += " '" + quoted + "'";
    }
    // Both streams are captured in files inside the test's own folder and overwritten by the next
    // run. Checks that list that folder must therefore expect stdout and stderr in it.
    const std::string outPath = dir.file("stdout");
    const std::string errPath = dir.file("stderr");
    command += " >'" + outPath + "' 2>'" + errPath + "'";
    const int raw = std::system(command.c_str());
    ToolRun r;
    // std::system returns a wait status, not the exit code, so the code has to be taken out of it.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const Bytes out = readFile(outPath);
    const Bytes err = readFile(errPath);
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

// GoogleTest makes a new fixture for each test, so each one starts with its own TempDir and sees
// no files left by another.
class ArchiveTool : public testing::Test {
protected:
    TempDir dir;
};

TEST_F(ArchiveTool, ExtractsEveryManifestEntry) {
    const std::string folder = sharedRarFolder();
    if (folder.empty()) {
        GTEST_SKIP() << "the real test archives (GRUMBLEFERN_SHARED/testdata/rar) are absent";
    }
    std::ifstream manifest(folder + "/manifest.tsv");
    std::string line;
    // The first line holds the column titles and is dropped.
    std::getline(manifest, line);
    int lines = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        // Splitting at tabs keeps an empty field in the middle, which is how a row without a
        // password has an empty f[2]. The fields used are the archive, the entry, the password and
        // then the expected SHA-256 or the word fail.
        while (std::getline(ss, field, '\t')) {
            f.push_back(field);
        }
        if (f.size() < 6) {
            continue;
        }
        ++lines;
        SCOPED_TRACE(f[0] + " " + f[1]);
        std::vector<std::string> args = {"x", folder + "/" + f[0], f[1], "-o", dir.file("entry")};
        if (!f[2].empty()) {
            args.push_back("-p");
            args.push_back(f[2]);
        }
        // The command refuses to replace an existing file without -f, so the output of the
        // previous row has to go first. On the first row there is nothing to remove, and the
        // result is ignored.
        std::remove(dir.file("entry").c_str());
        const ToolRun r = runTool(args, dir);
        // Such a row ends here, because there is no output file to hash.
        if (f[3] == "fail") {
            EXPECT_EQ(r.status, 1) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes entry = readFile(dir.file("entry"));
        EXPECT_EQ(sha256Hex(entry.data(), entry.size()), f[3]);
        if (!f[2].empty()) {
            // The password was on the command line, so it is looked for in both streams of a
            // successful run as well.
            EXPECT_EQ(r.err.find(f[2]), std::string::npos);
            EXPECT_EQ(r.out.find(f[2]), std::string::npos);
        }
    }
    // An unreadable or empty manifest would leave the loop without rows and the test green; this
    // makes it fail instead.
    EXPECT_GT(lines, 0);
}

TEST_F(ArchiveTool, StandardOutputStatusesAndListing) {
    Entry secret;
    secret.name = "Secret\\notes.txt";
    secret.content = bytesOf("under the password");
    // The data is encrypted as it is, without being compressed first, and the entry's method stays
    // at its default.
    secret.packed = encrypt(secret.content, "Hush-42");
    secret.flags = 0x8004;
    const std::string archive = dir.write(
        "content.rar", Archive().stored("data\\white.png", bytesOf("white")).file(secret).bytes());

    // Entry names match whatever their letter case, and a slash stands for the stored backslash.
    // Without -o the entry goes to standard output with nothing added, so the text can be compared
    // exactly.
    ToolRun r = runTool({"x", archive, "DATA/WHITE.PNG"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "white");

    r = runTool({"x", archive, "secret/notes.txt", "-p", "Hush-42"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "under the password");

    struct Failing {
        std::vector<std::string> args;
        int status;
    };
    // Status 1 means that a well-formed command could not do its work; status 2 means that the
    // command line itself was wrong, as with an option lacking its value, an unknown option or no
    // command at all.
    const std::vector<Failing> failing = {
        {{"x", archive, "secret/notes.txt", "-p", "Wrong-42"}, 1},
        {{"x", archive, "secret/notes.txt"}, 1},
        {{"x", archive, "missing.txt", "-p", "Hush-42"}, 1},
        {{"x", dir.file("no-such.rar"), "a"}, 1},
        {{"x", archive}, 2},
        {{"x", archive, "a", "-p"}, 2},
        {{"x", archive, "a", "-q"}, 2},
        {{"l"}, 2},
        {{"frobnicate"}, 2},
        {{}, 2},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(testing::Message() << "args: " << f.args.size());
        r = runTool(f.args, dir);
        EXPECT_EQ(r.status, f.status) << r.err;
        // Standard output must stay empty even for a wrong password, which shows only once the
        // data has been processed, so no doubtful bytes may be written before the check.
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.find("Hush-42"), std::string::npos);
        EXPECT_EQ(r.err.find("Wrong-42"), std::string::npos);
    }

    // No password is given: in this archive the entry's data is encrypted but its name is not. The
    // listing prints names as they are stored, with their backslashes.
    r = runTool({"l", archive}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("data\\white.png"), std::string::npos);
    EXPECT_NE(r.out.find("Secret\\notes.txt"), std::string::npos);
    EXPECT_NE(r.out.find("encrypted"), std::string::npos);
    EXPECT_NE(r.out.find("stored"), std::string::npos);

    r = runTool({"l", dir.write("junk.rar", bytesOf("not an archive"))}, dir);
    EXPECT_EQ(r.status, 1);
}

// The names of the files under a folder, relative to it, and the links among them.
std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        // is_directory follows links, so a link to a folder counts as a folder and needs the
        // second test to be listed. The iterator itself does not go into linked folders, so their
        // contents stay out.
        if (!e.is_directory() || e.is_symlink()) {
            names.push_back(e.path().lexically_relative(folder).string());
        }
    }
    // Directory iteration has no fixed order, so the names are sorted to be compared with a
    // written-out list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ArchiveTool, FailuresSayWhyAndLeaveNoPartialFile) {
    const Bytes text = bytesOf("under the password");
    Entry secret;
    secret.name = "secret.txt";
    secret.content = text;
    secret.packed = encrypt(text, "Hush-42");
    secret.flags = 0x8004;
    const std::string archive = dir.write(
        "content.rar", Archive().stored("plain.txt", bytesOf("plain")).file(secret).bytes());
    // The file does not exist yet. All the cases name the same path, so one left behind by a
    // failure would also upset the cases after it.
    const std::string out = dir.file("out.txt");
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"x", dir.file("no-such.rar"), "a", "-o", out}, "no-such.rar: archive not found"},
        {{"x", archive, "missing.txt", "-o", out},
         "missing.txt in " + archive + ": entry not found"},
        {{"x", archive, "secret.txt", "-p", "Wrong-42", "-o", out},
         "secret.txt in " + archive + ": wrong password or damaged data"},
        {{"x", archive, "secret.txt", "-o", out},
         "secret.txt in " + archive + ": the entry is encrypted and no password was given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const ToolRun r = runTool(c.args, dir);
        EXPECT_EQ(r.status, 1);
        // The reason is searched for within the output, which leaves the command free to print
        // something around it.
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Only the archive and the captured output: no partial file anywhere.
    EXPECT_EQ(filesUnder(dir.path()),
              (std::vector<std::string>{"content.rar", "stderr", "stdout"}));

    // An existing file is replaced only with -f.
    dir.write("out.txt", bytesOf("keep me"));
    // This entry is stored without a password and would extract without trouble, so the existing
    // file is the one reason to refuse. It is written after the folder check above, which would
    // otherwise list it.
    ToolRun r = runTool({"x", archive, "plain.txt", "-o", out}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out.txt exists (give -f to replace it)"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(out), bytesOf("keep me"));
    r = runTool({"x", archive, "plain.txt", "-o", out, "-f"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(out), bytesOf("plain"));
}

TEST_F(ArchiveTool, EveryEntryIntoAFolderWithUnsafeNamesRefused) {
    Entry second;
    second.name = "data\\two.txt";
    second.method = 0x33;
    second.flags = 0x8000 | 0x0010;
    second.content = bytesOf("two, after one");
    // This stream brings no tables of its own, unlike that of one.txt, and relies on those left by
    // the earlier entry. It decodes correctly only when the entries are unpacked in archive order
    // with the state carried over.
    second.packed = Stream().literals("two, after one").bytes();
    Entry first;
    first.name = "one.txt";
    first.method = 0x33;
    first.content = bytesOf("one");
    first.packed = Stream().lzTables().literals("one").bytes();
    const std::string archive =
        dir.write("solid.rar", Archive(0x0008)
                                   .file(first)
                                   .file(second)
                                   .stored("..\\escape.txt", bytesOf("x"))
                                   .stored("\\absolute.txt", bytesOf("x"))
                                   .stored("link\\through.txt", bytesOf("x"))
                                   .stored("deep\\..\\..\\up.txt", bytesOf("x"))
                                   .bytes());
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(dir.file("elsewhere"));
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), out + "/link");

    // The refused names make the run end with status 1 but do not undo the good entries, which are
    // still written in full.
    ToolRun r = runTool({"x", archive, "-o", out}, dir);
    EXPECT_EQ(r.status, 1);
    // The link is listed because the test made it. Empty folders are not listed, so this checks
    // files and links alone.
    EXPECT_EQ(filesUnder(out), (std::vector<std::string>{"data/two.txt", "link", "one.txt"}));
    EXPECT_EQ(readFile(out + "/one.txt"), bytesOf("one"));
    EXPECT_EQ(readFile(out + "/data/two.txt"), bytesOf("two, after one"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("elsewhere")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("up.txt")));
    EXPECT_FALSE(std::filesystem::exists("/absolute.txt"));
    for (const char* refused :
         {"..\\escape.txt", "\\absolute.txt", "link\\through.txt", "deep\\..\\..\\up.txt"}) {
        EXPECT_NE(r.err.find(std::string(refused) + ": not extracted"), std::string::npos)
            << refused << "\n"
            << r.err;
    }

    // Again: every file exists, so nothing is replaced without -f.
    r = runTool({"x", archive, "-o", out}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("one.txt: exists (give -f to replace it)"), std::string::npos) << r.err;
}

TEST_F(ArchiveTool, HelpListingsAndDamage) {
    // Asking for help wins over missing arguments: x and l without an archive would otherwise end
    // with status 2.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"x", "--help"}, {"l", "--help"}, {"a", "--help"}}) {
        const ToolRun r = runTool(args, dir);
        EXPECT_EQ(r.status, 0) << args.size();
        // rfind with a start of 0 can match at position 0 alone, so this tests that the output
        // begins with the usage text.
        EXPECT_EQ(r.out.rfind("usage: grumblefern-archive ", 0), 0u) << r.out;
        EXPECT_TRUE(r.err.empty());
    }

    // Cut inside its second entry's data: the first is listed, then the damage is said.
    Bytes cut =
        Archive().stored("first.txt", bytesOf("first")).stored("second.txt", Bytes(100, 7)).bytes();
    cut.erase(cut.end() - 10, cut.end());
    // Unlike a failed extraction, a damaged listing leaves output in both streams: the entries
    // read so far on standard output and the reason on standard error.
    const ToolRun r = runTool({"l", dir.write("cut.rar", cut)}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("first.txt"), std::string::npos);
    EXPECT_NE(r.err.find("archive cut short"), std::string::npos) << r.err;
}

} // namespace
