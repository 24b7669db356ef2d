// The program's one top-level window and the Direct3D 9 device that draws into it. The window
// owns the device; every drawing part borrows it through the global g_device, which the main
// function copies from here right after construction. Touches Win32 and Direct3D 9 only.
#pragma once

#include "engine/resources/GlobalDevice.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win32/Win32.h"

class GraphicsWindow {
public:
    // Registers the window class "d3d9", opens the window and creates the Direct3D object and the
    // device, in that order. Throws "CreateWindowEx failed", "Direct3DCreate9() failed",
    // "GetAdapterDisplayMode() failed" (windowed only) or "CreateDevice() failed".
    GraphicsWindow(const char* title, int width, int height, D3DFORMAT fullscreenFormat,
                   bool fullscreen);
    // Shows the cursor, releases the device (after evicting managed resources) and the Direct3D
    // object, destroys the window and unregisters the class; safe on members that are null.
    ~GraphicsWindow();

    GraphicsWindow(const GraphicsWindow&) = delete;
    GraphicsWindow& operator=(const GraphicsWindow&) = delete;

    HINSTANCE instance;
    IDirect3D9* direct3d;
    IDirect3DDevice9* device;
    HWND window;

private:
    // The work of the destructor; the constructor runs it too when a step fails, so that what it
    // already created is not left behind (showing the cursor only if it had hidden it).
    void destroy(bool showCursor);
};

// The window procedure of the class "d3d9": WM_CLOSE posts the quit message (the window stays),
// the screen saver and monitor power-down are refused, everything else goes to DefWindowProcA.
LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
