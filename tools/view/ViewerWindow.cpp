// The viewer's input: the left button drags the orbit camera, the wheel zooms it, C or Tab shows
// the next camera and O the orbit camera.
#include "tools/view/ViewerWindow.h"

#include "app/GraphicsWindow.h"

#include <cstdint>

namespace viewer {

namespace {

// Puts a ViewerWindow between a window and its own procedure: messages the viewer takes stop
// there, and the rest go on to the procedure it replaced. The window's user data holds the pointer
// by which the static procedure finds the object, so the object must stay at one address, and its
// destructor undoes the hook. Input only changes state here; drawing happens separately.
int pointerX(LPARAM lParam) {
    return static_cast<std::int16_t>(lParam & 0xFFFF);
}

// The words are signed: a high word of 0xFFFE is 2 pixels above the client area, not 65534 below
// its top.
int pointerY(LPARAM lParam) {
    return static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
}

} // namespace

ViewerWindow::ViewerWindow(HWND window, const std::string& sceneName, const ViewerOptions& options)
    : window(window), view(sceneName) {
    if (options.camera) {
        view.selectCamera(*options.camera);
    }
    // Hooked last, because a throw from the scene load or the camera choice skips the destructor
    // and would leave the window calling a dead object.
    if (window != nullptr) {
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        previousProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ViewerWindow::procedure)));
    }
}

ViewerWindow::~ViewerWindow() {
    if (window != nullptr) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProcedure));
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    }
}

bool ViewerWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        dragging = true;
        lastX = pointerX(lParam);
        lastY = pointerY(lParam);
        return true;
    case WM_LBUTTONUP:
        dragging = false;
        return true;
    case WM_MOUSEMOVE:
        // A release outside the window is seen as a move without the button.
        if (dragging && (wParam & MK_LBUTTON) != 0) {
            // Moving from (100, 50) to (110, 45) drags by (10, -5), then the new position becomes
            // the base for the next move.
            view.drag(pointerX(lParam) - lastX, pointerY(lParam) - lastY);
        }
        dragging = (wParam & MK_LBUTTON) != 0 && dragging;
        lastX = pointerX(lParam);
        lastY = pointerY(lParam);
        return true;
    case WM_MOUSEWHEEL:
        view.zoom(static_cast<std::int16_t>(wParam >> 16) / WHEEL_DELTA);
        return true;
    case WM_KEYDOWN:
        if (wParam == 'C' || wParam == VK_TAB) {
            view.nextCamera();
            return true;
        }
        if (wParam == 'O') {
            view.selectCamera(SceneView::kOrbit);
            return true;
        }
        return false;
    default:
        return false;
    }
}

LRESULT ViewerWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* viewer = reinterpret_cast<ViewerWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (viewer != nullptr && viewer->handle(message, wParam, lParam)) {
        return 0;
    }
    WNDPROC next = viewer != nullptr ? viewer->previousProcedure : WindowProc;
    return CallWindowProcA(next, window, message, wParam, lParam);
}

int runViewerWindow(const std::string& sceneName, const ViewerOptions& options) {
    RunSettings settings;
    settings.fullscreen = false;
    // The viewer is made inside the callback because its constructor needs the window handle.
    return runProgram(
        [&](HWND window) { return std::make_unique<ViewerWindow>(window, sceneName, options); },
        settings);
}

} // namespace viewer
