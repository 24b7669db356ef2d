// The program's entry point under its Win32 name. It ignores its arguments and returns 0 after
// a normal end and 1 after an error message.
#pragma once

#include "platform/win32/Win32.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
