// Windows-style file names on a '/' file system: only the separator differs.
#include "platform/win32/WindowsPath.h"

#include <algorithm>
#include <cstdio>

namespace platform {

// Drive prefixes and letter case pass through unchanged: "Data\A.txt" becomes "Data/A.txt".
std::string nativePath(const std::string& windowsName) {
    std::string native = windowsName;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

// Null when fopen fails; otherwise the caller must fclose the result.
std::FILE* openWindowsPath(const std::string& windowsName, const char* mode) {
    return std::fopen(nativePath(windowsName).c_str(), mode);
}

// rename cannot move between file systems, so both names must be on the same one.
bool replaceWindowsPath(const std::string& windowsSource, const std::string& windowsTarget) {
    return std::rename(nativePath(windowsSource).c_str(), nativePath(windowsTarget).c_str()) == 0;
}

// False also when no such file existed.
bool removeWindowsPath(const std::string& windowsName) {
    return std::remove(nativePath(windowsName).c_str()) == 0;
}

} // namespace platform
