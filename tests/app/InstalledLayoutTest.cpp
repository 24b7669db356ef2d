// Where an installed demo works: the user's data folder from XDG_DATA_HOME or HOME, the
// installation recognised from the executable's folder, and the sync files seeded only where the
// user has none.
#include "app/InstalledLayout.h"
#include "datafile/DataFile.h"
#include "tests/support/DemoFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives one environment variable a chosen state for the object's lifetime and puts the former
// state back on destruction. An empty previous optional means the variable was unset before, while
// an optional holding "" means it was set but empty, so the destructor can restore either one
// exactly.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            // The text is copied into a string because the pointer from getenv may stop being
            // valid once the variable is changed below.
            previous = old;
        }
        // Null stands for unset, which differs from "": the empty string goes through setenv and
        // leaves the variable present.
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~ScopedVariable() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // A copy would restore the variable a second time, at the end of its own lifetime.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The pointer is kept without copying the text, so the name must outlive the object; the
    // string literals used here do.
    const char* name;
    std::optional<std::string> previous;
};

TEST(InstalledLayout, UserFolderComesFromXdgDataHomeElseHome) {
    struct Case {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data/grumblefern"},
        {nullptr, "/home/u", "/home/u/.local/share/grumblefern"},
        {"", "/home/u", "/home/u/.local/share/grumblefern"},
        {"relative/data", "/home/u", "/home/u/.local/share/grumblefern"}, // relative: ignored
        {nullptr, nullptr, ""},
        {nullptr, "relative-home", ""},
    };
    for (const Case& c : cases) {
        // Both guards end with the iteration, so each case starts from the environment the test
        // was started with.
        ScopedVariable xdg("XDG_DATA_HOME", c.xdgDataHome);
        ScopedVariable home("HOME", c.home);
        // When neither variable gives an absolute folder, the expected "" becomes an empty path.
        EXPECT_EQ(installed_layout::userDataFolder(), fs::path(c.expected))
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << ", " << (c.home ? c.home : "(unset)");
    }
}

TEST(InstalledLayout, InstallationIsKnownByTheArchiveBesideTheExecutable) {
    demo_files::ScratchFolder scratch;
    const fs::path prefix = scratch.path() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "grumblefern");
    const fs::path executable = prefix / "bin" / "grumblefern";
    // The share folder already exists at this point, so it is the archive file, not the folder,
    // that makes the difference.
    EXPECT_FALSE(installed_layout::installedDataFolder(executable)) << "no archive yet";
    demo_files::writeFile(prefix / "share" / "grumblefern" / dataFileSettings().archiveName,
                          {'R', 'a', 'r', '!'});
    const auto found = installed_layout::installedDataFolder(executable);
    ASSERT_TRUE(found);
    // The expected path is made canonical because the result is a resolved path, which differs
    // textually if the scratch folder lies behind a symbolic link.
    EXPECT_EQ(*found, fs::canonical(prefix / "share" / "grumblefern"));
    // A build's run folder holds the archive beside the executable, not under share/.
    EXPECT_FALSE(installed_layout::installedDataFolder(prefix / "share" / "grumblefern" / "x"));
}

TEST(InstalledLayout, EnterSeedsOnlyMissingSyncFilesAndUsesTheInstalledArchive) {
    demo_files::ScratchFolder scratch;
    const fs::path installed = scratch.path() / "installed";
    const fs::path user = scratch.path() / "user" / "grumblefern";
    fs::create_directories(installed / "data");
    fs::create_directories(user / "data");
    // The a_b file exists in the installation alone and must be copied. The c_d file exists on
    // both sides with different bytes, so an overwrite would show as 4, 5, 6 in place of 9.
    demo_files::writeFile(installed / "data" / "__data_a_b.sync", {1, 2, 3});
    demo_files::writeFile(installed / "data" / "__data_c_d.sync", {4, 5, 6});
    demo_files::writeFile(user / "data" / "__data_c_d.sync", {9});
    DataFileSettings& settings = dataFileSettings();
    // enter() changes the shared settings and the process's working folder, so a copy is kept to
    // restore them for later tests.
    const DataFileSettings saved = settings;

    installed_layout::enter(installed, user);
    // Both results are read before the restore: settings is a reference, and after the assignment
    // below archiveName would hold the saved name again.
    const fs::path workingFolder = fs::current_path();
    const std::string archive = settings.archiveName;
    settings = saved;
    fs::current_path(scratch.path());

    EXPECT_EQ(workingFolder, fs::canonical(user));
    EXPECT_EQ(archive, (installed / saved.archiveName).string());
    EXPECT_EQ(demo_files::readFile(user / "data" / "__data_a_b.sync"),
              (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(demo_files::readFile(user / "data" / "__data_c_d.sync"),
              (std::vector<unsigned char>{9}))
        << "the user's own file stays";
}

TEST(InstalledLayout, EnterFailsClearlyWhenTheUserFolderCannotBeMade) {
    demo_files::ScratchFolder scratch;
    // A regular file named blocked stands where a parent folder is needed, so creating grumblefern
    // beneath it has to fail.
    demo_files::writeFile(scratch.path() / "blocked", {0});
    try {
        installed_layout::enter(scratch.path(), scratch.path() / "blocked" / "grumblefern");
        FAIL() << "a file where the folder should be";
    } catch (const std::string& text) {
        // The error arrives as a thrown std::string, and its text must name the path that could
        // not be made.
        EXPECT_NE(text.find("blocked"), std::string::npos) << text;
    }
}

} // namespace
