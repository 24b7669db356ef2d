// Shows the device's colour buffer in the SDL window behind a window handle, through an SDL
// renderer with vsync or, where there is no GPU, through the window's surface (SurfacePresenter):
// the picture is scaled to fill the window while keeping its own aspect ratio, with black bars at
// the sides (or top and bottom). Presentation never runs faster than the window's display
// refreshes, also where the renderer does not wait for it. Private to platform/d3d9; SDL types do
// not appear here.
#pragma once

#include "platform/d3d9/internal/FramePacer.h"
#include "platform/d3d9/internal/PresentTimes.h"
#include "platform/win32/Win32.h"

#include <cstdint>
#include <memory>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform::d3d9 {

class SurfacePresenter;

// How the picture reaches the window. The device takes `chosen`; the others are for measuring.
enum class PresentPath {
    chosen,              // the window surface without a GPU, otherwise SDL's renderer
    sdlRenderer,         // SDL's first renderer that works (OpenGL where there is one)
    sdlSoftwareRenderer, // SDL's software renderer
    windowSurface,       // our scaler into the window's surface
};

class Presenter {
public:
    // Null when the handle has no SDL window or the path cannot be had for it.
    static std::unique_ptr<Presenter> create(HWND window, unsigned width, unsigned height,
                                             PresentPath path = PresentPath::chosen);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // False when the picture can no longer be shown (the window or the renderer is gone). A
    // window that the display destroyed behind the program's back shows nothing, and its
    // presentation succeeds: the window layer turns that loss into a close.
    bool present(const std::uint32_t* pixels);

private:
    Presenter(HWND window, SDL_Window* sdlWindow, SDL_Renderer* renderer,
              std::unique_ptr<SurfacePresenter> surface, unsigned width, unsigned height,
              FramePacer::Clock::duration refreshInterval);
    bool show(const std::uint32_t* pixels);
    bool windowAlive() const;
    bool ensureTexture();

    HWND window_;
    SDL_Window* sdlWindow_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    // Set instead of a renderer when the picture goes through the window's surface.
    std::unique_ptr<SurfacePresenter> surface_;
    unsigned width_;
    unsigned height_;
    FramePacer pacer_;
    PresentTimes presentTimes_;
    bool windowLost_ = false;
};

// The rectangle (x, y, width, height) of a picture of the given size scaled to fit inside an
// output of the given size, keeping the picture's aspect ratio and centred.
struct FitRect {
    int x, y, width, height;
};
FitRect fitPicture(unsigned pictureWidth, unsigned pictureHeight, int outputWidth,
                   int outputHeight);

} // namespace platform::d3d9
