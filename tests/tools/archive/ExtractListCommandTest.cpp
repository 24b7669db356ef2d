// grumblefern-archive x and l, run as a program: the real archives' entries come back
// byte-exact through x, exit statuses tell found from not found, listings name every entry,
// and a password given on the command line never shows in what the command prints.
#include "tests/datafile/Sha256.h"
#include "tests/datafile/TestArchive.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace {

using namespace testing_archive;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command with these arguments (each quoted for the shell).
ToolRun runTool(const std::vector<std::string>& args, const TempDir& dir) {
    std::string command = "'" GRUMBLEFERN_ARCHIVE_TOOL "'";
    for (const std::string& a : args) {
        std::string quoted;
        for (char c : a) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        command += " '" + quoted + "'";
    }
    const std::string outPath = dir.file("stdout");
    const std::string errPath = dir.file("stderr");
    command += " >'" + outPath + "' 2>'" + errPath + "'";
    const int raw = std::system(command.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const Bytes out = readFile(outPath);
    const Bytes err = readFile(errPath);
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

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
    std::getline(manifest, line);
    int lines = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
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
        std::remove(dir.file("entry").c_str());
        const ToolRun r = runTool(args, dir);
        if (f[3] == "fail") {
            EXPECT_EQ(r.status, 1) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes entry = readFile(dir.file("entry"));
        EXPECT_EQ(sha256Hex(entry.data(), entry.size()), f[3]);
        if (!f[2].empty()) {
            EXPECT_EQ(r.err.find(f[2]), std::string::npos);
            EXPECT_EQ(r.out.find(f[2]), std::string::npos);
        }
    }
    EXPECT_GT(lines, 0);
}

TEST_F(ArchiveTool, StandardOutputStatusesAndListing) {
    Entry secret;
    secret.name = "Secret\\notes.txt";
    secret.content = bytesOf("under the password");
    secret.packed = encrypt(secret.content, "Hush-42");
    secret.flags = 0x8004;
    const std::string archive = dir.write(
        "content.rar", Archive().stored("data\\white.png", bytesOf("white")).file(secret).bytes());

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
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.find("Hush-42"), std::string::npos);
        EXPECT_EQ(r.err.find("Wrong-42"), std::string::npos);
    }

    r = runTool({"l", archive}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("data\\white.png"), std::string::npos);
    EXPECT_NE(r.out.find("Secret\\notes.txt"), std::string::npos);
    EXPECT_NE(r.out.find("encrypted"), std::string::npos);
    EXPECT_NE(r.out.find("stored"), std::string::npos);

    r = runTool({"l", dir.write("junk.rar", bytesOf("not an archive"))}, dir);
    EXPECT_EQ(r.status, 1);
}

} // namespace
