// The skeleton of a run: the window and device first, then what the frames show, the frame loop
// until Escape or a quit message, and the shutdown in reverse order; a thrown text ends the run
// with a message box. Touches the window, the device through g_device, and the Win32 pump.
#pragma once

#include "platform/win32/Win32.h"

#include <functional>
#include <memory>

// What the frame loop drives: built after the window exists, destroyed before it goes.
class FrameContent {
public:
    virtual ~FrameContent() = default;
    // Once a frame, before BeginScene.
    virtual void update() = 0;
    // Once a frame, between Clear and EndScene.
    virtual void draw() = 0;
};

// Builds the content for the window; a start-up that throws destroys what it built first.
using FrameContentStartUp = std::function<std::unique_ptr<FrameContent>(HWND window)>;

// One frame up to its presentation: the content's update, then BeginScene, the light-grey
// Clear of target, depth and stencil, the content's drawing and EndScene, all on g_device. The
// frame loop presents it; the capture tool reads it back instead.
void drawFrame(FrameContent& content);

// How the run's window behaves: the demo's is full screen and ends on Escape; the edit mode's
// is a window and leaves Escape to its own keys.
struct RunSettings {
    bool fullscreen = true;
    bool escapeQuits = true;
};

// The body of WinMain: creates the 640×480 full-screen window, sets g_device, starts the
// content and runs frames until Escape is pressed or the quit message arrives; then destroys the
// content and the window and returns 0. A thrown standard string destroys everything created so
// far (the window last), shows the text in an error box and returns 1.
int runProgram(const FrameContentStartUp& startUp, RunSettings settings = {});
