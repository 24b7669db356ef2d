// Finding the installed content and the user's data folder.
#include "app/InstalledLayout.h"

#include "datafile/DataFile.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace installed_layout {

namespace fs = std::filesystem;

namespace {

// The content archive's name is the data file layer's own setting; the installation keeps it
// under this folder, reached from the executable's folder by GRUMBLEFERN_INSTALLED_DATA (set by
// the build from the install rules).
const char* const kInstalledData = GRUMBLEFERN_INSTALLED_DATA;
const char* const kUserFolderName = "grumblefern";
const char* const kSyncFolder = "data";

fs::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || fs::path(value).is_relative()) {
        return {};
    }
    return value;
}

void readInstalledArchive(const fs::path& installed) {
    DataFileSettings& settings = dataFileSettings();
    settings.archiveName = (installed / settings.archiveName).string();
}

} // namespace

std::optional<fs::path> installedDataFolder(const fs::path& executable) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(executable.parent_path() / kInstalledData, error);
    if (error || !fs::is_regular_file(folder / dataFileSettings().archiveName, error)) {
        return std::nullopt;
    }
    return folder;
}

fs::path userDataFolder() {
    fs::path base = absoluteFromEnvironment("XDG_DATA_HOME");
    if (base.empty()) {
        const fs::path home = absoluteFromEnvironment("HOME");
        if (home.empty()) {
            return {};
        }
        base = home / ".local" / "share";
    }
    return base / kUserFolderName;
}

void enter(const fs::path& installed, const fs::path& user) {
    std::error_code error;
    fs::create_directories(user / kSyncFolder, error);
    if (error) {
        throw "cannot make the folder " + (user / kSyncFolder).string() + ": " + error.message();
    }
    // The first copies seed the user's sync files; files the user already has stay theirs.
    for (const auto& entry : fs::directory_iterator(installed / kSyncFolder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sync") {
            std::error_code ignored;
            fs::copy_file(entry.path(), user / kSyncFolder / entry.path().filename(),
                          fs::copy_options::skip_existing, ignored);
        }
    }
    fs::current_path(user, error);
    if (error) {
        throw "cannot work in the folder " + user.string() + ": " + error.message();
    }
    readInstalledArchive(installed);
}

namespace {

// Not knowing where its executable lies, a process counts as not installed and works where it
// was started.
std::optional<fs::path> installedDataFolderOfThisProcess() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return installedDataFolder(executable);
}

} // namespace

void useInstalledArchive() {
    if (const std::optional<fs::path> installed = installedDataFolderOfThisProcess()) {
        readInstalledArchive(*installed);
    }
}

bool useInstalledLayout() {
    const std::optional<fs::path> installed = installedDataFolderOfThisProcess();
    if (!installed) {
        return true;
    }
    const fs::path user = userDataFolder();
    if (user.empty()) {
        std::fprintf(stderr, "Neither XDG_DATA_HOME nor HOME names a folder for the demo's "
                             "sync files.\n");
        return false;
    }
    try {
        enter(*installed, user);
    } catch (const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return false;
    }
    return true;
}

} // namespace installed_layout
