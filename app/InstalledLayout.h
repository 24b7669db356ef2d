// Where an installed demo finds its files. Run from its build folder (or any folder that holds
// its content), the demo works in the current folder as it always has. Installed, its executable
// lies in <prefix>/bin with the content archive and the sync files' first copies in
// <prefix>/share/grumblefern; then it reads the archive from there and works in the user's data
// folder ($XDG_DATA_HOME/grumblefern, by default ~/.local/share/grumblefern), where its sync
// files are read and written back, copied from the installed ones on first run. The
// installation itself is never written. Touches the file system, the working directory and the
// data file layer's archive name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace installed_layout {

// The installed data folder for an executable at `executable`, if it has one.
std::optional<std::filesystem::path> installedDataFolder(const std::filesystem::path& executable);

// The user's data folder of the demo from the environment's XDG_DATA_HOME and HOME; empty when
// neither gives an absolute folder.
std::filesystem::path userDataFolder();

// Makes `user`/data, copies into it each sync file of `installed`/data it lacks, makes `user`
// the working directory and points the data file layer at the installed archive. Throws a
// std::string naming the folder that could not be made.
void enter(const std::filesystem::path& installed, const std::filesystem::path& user);

// enter() for this process when it runs installed; nothing otherwise. False (with the reason on
// standard error) when the user's folder cannot be used.
bool useInstalledLayout();

// For a tool that reads the demo's content but keeps none of its files: when this process runs
// installed, the data file layer reads the installed archive; the working directory stays.
void useInstalledArchive();

} // namespace installed_layout
