// The window and its device: construction in the fixed order of the window class, the window,
// the Direct3D object and the device; destruction in reverse. Touches Win32 and Direct3D 9 only.
#include "app/GraphicsWindow.h"

#include <string>

namespace {

// Builds a captionless window and a Direct3D 9 device of the same size, and tears both down again.
// The constructor checks its steps as it goes and throws a text at the first that fails; its
// catch-all runs destroy and rethrows, so a half-built object and a finished one are cleaned up by
// the same code. The member pointers carry the state between them: null means that step was not
// reached. WindowProc stands apart and only turns a close request into a quit message, which the
// frame loop picks up to end the run.
constexpr const char* kWindowClassName = "d3d9";

} // namespace

// C++ does not run the destructor of an object whose constructor throws, hence the cleanup in the
// catch block. The pointers are set to null before the try so that destroy can tell what exists.
GraphicsWindow::GraphicsWindow(const char* title, int width, int height, D3DFORMAT fullscreenFormat,
                               bool fullscreen)
    : instance(GetModuleHandleA(nullptr)), direct3d(nullptr), device(nullptr), window(nullptr) {
    try {
        WNDCLASSA windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 0;
        windowClass.hInstance = instance;
        windowClass.hIcon = nullptr;
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = nullptr;
        windowClass.lpszMenuName = nullptr;
        windowClass.lpszClassName = kWindowClassName;
        RegisterClassA(&windowClass);

        // A popup has no border or caption, so its client area is exactly width by height and
        // matches the back buffer.
        window = CreateWindowExA(0, kWindowClassName, title, WS_POPUP | WS_VISIBLE, 0, 0, width,
                                 height, nullptr, nullptr, instance, nullptr);
        if (window == nullptr) {
            throw std::string("CreateWindowEx failed");
        }

        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (direct3d == nullptr) {
            throw std::string("Direct3DCreate9() failed");
        }

        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = static_cast<UINT>(width);
        parameters.BackBufferHeight = static_cast<UINT>(height);
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = fullscreen ? FALSE : TRUE;
        // The stencil bits are needed: drawFrame clears target, depth and stencil in one call.
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        // Nothing between the Direct3DCreate9 check and ShowCursor can throw. The catch block
        // relies on that when it takes a non-null direct3d in full screen to mean a hidden cursor,
        // so a throwing step must not be put in between.
        if (fullscreen) {
            parameters.BackBufferFormat = fullscreenFormat;
            ShowCursor(FALSE);
        } else {
            D3DDISPLAYMODE mode{};
            if (FAILED(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
                throw std::string("GetAdapterDisplayMode() failed");
            }
            // In a window the back buffer takes the desktop's own format, and fullscreenFormat is
            // ignored.
            parameters.BackBufferFormat = mode.Format;
        }

        // A failing caps query leaves the caps zeroed: the adapter then counts as one without
        // hardware transform and lighting, which costs the warning and software processing.
        D3DCAPS9 caps{};
        direct3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
        const bool hardwareTnl = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
        if (!hardwareTnl) {
            MessageBoxA(nullptr, "Your GPU is from Poland!", "Warning", MB_OK);
        }

        const DWORD behaviour =
            hardwareTnl ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, behaviour,
                                          &parameters, &device))) {
            device = nullptr;
            throw std::string("CreateDevice() failed");
        }
    } catch (...) {
        // In full screen the cursor was hidden right after the Direct3D object was created.
        destroy(fullscreen && direct3d != nullptr);
        throw;
    }
}

GraphicsWindow::~GraphicsWindow() {
    destroy(true);
}

// Goes from user to used: the device before the Direct3D object that made it, then the window it
// draws into, and the class last, since Windows refuses to unregister a class that still has a
// window.
void GraphicsWindow::destroy(bool showCursor) {
    if (showCursor) {
        ShowCursor(TRUE);
    }
    if (device != nullptr) {
        device->EvictManagedResources();
        device->Release();
        device = nullptr;
    }
    if (direct3d != nullptr) {
        direct3d->Release();
        direct3d = nullptr;
    }
    if (window != nullptr) {
        DestroyWindow(window);
        window = nullptr;
    }
    UnregisterClassA(kWindowClassName, instance);
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // Returning 0 keeps WM_CLOSE from DefWindowProcA, which would destroy the window while the
        // device still draws into it. The loop finishes its frame first, and runProgram then
        // destroys the content before the window.
        PostQuitMessage(0);
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) {
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
