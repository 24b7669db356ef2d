// Opening files whose names were formatted with Windows path semantics ('\' between folders)
// on a system that separates folders with '/'. The logic keeps the name as it formatted it and
// only hands it to these functions.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// The name as this system spells it: every '\' becomes '/'.
std::string nativePath(const std::string& windowsName);

// fopen of the name after nativePath.
std::FILE* openWindowsPath(const std::string& windowsName, const char* mode);

// Replaces the file `windowsTarget` by `windowsSource` in one step (rename); true on success.
bool replaceWindowsPath(const std::string& windowsSource, const std::string& windowsTarget);

// Removes the file; true when it is gone.
bool removeWindowsPath(const std::string& windowsName);

} // namespace platform
