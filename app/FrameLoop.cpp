// The frame loop of the program and its one error handler.
#include "app/FrameLoop.h"

#include "app/GraphicsWindow.h"
#include "engine/resources/GlobalDevice.h"

#include <optional>
#include <string>

namespace {

constexpr const char* kTitle = "GRUMBLEFERN";
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr DWORD kClearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
constexpr D3DCOLOR kClearColor = 0xFFC0C0C0; // opaque light grey

// Dispatches every queued message; true when the quit message was among them.
bool pumpMessages() {
    bool quit = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (message.message == WM_QUIT) {
            quit = true;
        }
    }
    return quit;
}

} // namespace

void drawFrame(FrameContent& content) {
    content.update();
    g_device->BeginScene();
    g_device->Clear(0, nullptr, kClearFlags, kClearColor, 1.0f, 0);
    content.draw();
    g_device->EndScene();
}

int runProgram(const FrameContentStartUp& startUp, RunSettings settings) {
    std::optional<GraphicsWindow> window;
    std::unique_ptr<FrameContent> content;
    try {
        window.emplace(kTitle, kWidth, kHeight, D3DFMT_X8R8G8B8, settings.fullscreen);
        g_device = window->device;
        content = startUp(window->window);

        bool quit = false;
        while (!quit) {
            drawFrame(*content);
            if (g_device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) {
                throw std::string("Lost device.");
            }
            if (pumpMessages()) {
                quit = true;
            }
            if (settings.escapeQuits && GetAsyncKeyState(VK_ESCAPE) != 0) {
                quit = true;
            }
        }
        content.reset();
        window.reset();
        return 0;
    } catch (const std::string& error) {
        // Reverse order of creation: the window goes last, so the display has left full
        // screen before the box appears.
        content.reset();
        window.reset();
        MessageBoxA(nullptr, error.c_str(), nullptr, MB_ICONERROR);
        return 1;
    }
}
