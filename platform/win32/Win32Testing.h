// What tests may do to the window layer without a display: queue window messages, press and
// release keys, watch what reached the default window procedure and which message boxes were
// shown. The demo's logic never includes this header.
#pragma once

#include "platform/win32/Win32.h"

#include <string>
#include <vector>

namespace platform::win32 {

// Appends a message to the queue, as if the window system had posted it (PeekMessageA returns it
// in order). A null window is allowed (thread messages such as WM_QUIT).
void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A key goes down (and counts as pressed since the last GetAsyncKeyState query) or up.
void pressKey(int virtualKey);
void releaseKey(int virtualKey);

// A key goes down or up in a window as the window system reports it: the key state changes and
// a WM_KEYDOWN or WM_KEYUP for the window is queued.
void keyDown(HWND window, int virtualKey);
void keyUp(HWND window, int virtualKey);
// The mouse wheel turns by `notches` (positive: away from the user) over the window.
void turnWheel(HWND window, int notches);
// The pointer moves to (x, y) over the window, with the left button held or not; the left button
// goes down or up at (x, y). Each queues its mouse message for the window.
void moveMouse(HWND window, int x, int y, bool leftHeld);
void pressLeftButton(HWND window, int x, int y, bool down);

// Every call of DefWindowProcA since the last reset, in order.
struct DefaultProcedureCall {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<DefaultProcedureCall> defaultProcedureCalls();

// Every MessageBoxA since the last reset, in order, with the number of windows that were still
// open when it was shown.
struct MessageBoxRecord {
    std::string text;
    std::string caption; // empty for a null caption
    UINT type;
    int openWindows;
};
std::vector<MessageBoxRecord> shownMessageBoxes();

// Whether MessageBoxA may open a real dialog when a display exists (true by default). The text
// always goes to standard error and into the record above.
void setMessageBoxDialogs(bool enabled);

// Number of windows made by CreateWindowExA and not yet destroyed.
int openWindowCount();

// Whether a window class of that name is registered.
bool isClassRegistered(const char* className);

// The cursor's display counter (ShowCursor's running total; the cursor shows when it is >= 0).
int cursorDisplayCount();

// Empties the message queue, the key states, both records and the cursor counter. Windows and
// classes are left alone.
void resetForTesting();

} // namespace platform::win32
