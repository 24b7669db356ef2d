// What the other platform stand-ins may ask of the window layer beyond Win32: the SDL window
// behind a window handle. Only code inside platform/ includes this header; the demo's logic never
// does, so SDL stays out of its sight (SDL_Window is only named, never defined, here).
#pragma once

#include "platform/win32/Win32.h"

struct SDL_Window;

namespace platform::win32 {

// The SDL window behind a handle made by CreateWindowExA; null for null, unknown or destroyed
// handles (the handle is looked up, never dereferenced).
SDL_Window* sdlWindowFromHandle(HWND window);

// Switches a window between a borderless full-screen desktop window (SDL_WINDOW_FULLSCREEN_DESKTOP)
// and its own size at its own position. The device calls it from CreateDevice when the present
// parameters ask for full screen (Windowed FALSE). False for an unknown handle or when SDL refuses.
bool setWindowFullscreen(HWND window, bool fullscreen);

// Whether the display destroyed the window behind the program's back (an X client closing it, a
// crashed window manager). Such a window is asked to close at the next message poll and must not
// be drawn to again. False for windows still shown and for unknown handles.
bool isWindowLost(HWND window);

} // namespace platform::win32
