// The viewer's window: the scene view driven by the frame loop, with the window's messages for
// turning, zooming and changing cameras. Touches the window (its procedure is replaced for its
// lifetime) and the global device through the scene view.
#pragma once

#include "app/FrameLoop.h"
#include "tools/view/SceneView.h"
#include "tools/view/ViewerOptions.h"

#include <memory>

namespace viewer {

class ViewerWindow : public FrameContent {
public:
    ViewerWindow(HWND window, const std::string& sceneName, const ViewerOptions& options);
    ~ViewerWindow() override;
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    void update() override {}
    void draw() override { view.draw(); }

    // What a message does to the view; true when the viewer took it.
    bool handle(UINT message, WPARAM wParam, LPARAM lParam);
    const SceneView& getView() const { return view; }

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window;
    WNDPROC previousProcedure = nullptr;
    SceneView view;
    bool dragging = false;
    int lastX = 0;
    int lastY = 0;
};

// Runs the viewer in a 640×480 window until Escape or the window is closed; 0, or 1 after the
// error message.
int runViewerWindow(const std::string& sceneName, const ViewerOptions& options);

} // namespace viewer
