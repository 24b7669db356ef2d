// Presentation without a GPU: the picture scaled by our own PictureScaler straight into the
// window's surface (SDL_GetWindowSurface), which SDL hands to the display without a renderer (on
// X11 through shared memory). There is no vsync on this path; the Presenter's frame pacer keeps
// it to the display's rate. Also decides when this path should be taken: on a machine without a
// GPU, and when the SDL renderer turns out to draw on the CPU. Private to platform/d3d9; SDL types
// are only named here.
#pragma once

#include "platform/d3d9/internal/PictureScaler.h"

#include <cstdint>
#include <memory>

struct SDL_Window;
struct SDL_Renderer;

namespace platform::d3d9 {

class SurfacePresenter {
public:
    // Null when the window has no surface of its own or one whose pixels are not 32-bit XRGB
    // (the device's colour buffer layout); the caller then presents through a renderer.
    static std::unique_ptr<SurfacePresenter> create(SDL_Window* window, unsigned width,
                                                    unsigned height);

    // False when the window's surface cannot be had or updated.
    bool show(const std::uint32_t* pixels);

private:
    SurfacePresenter(SDL_Window* window, unsigned width, unsigned height);

    SDL_Window* window_;
    PictureScaler scaler_;
};

// Whether presenting should skip the SDL renderer from the start: the video driver draws into
// memory anyway (dummy, off-screen), or the machine has no device node a GPU driver would open,
// so OpenGL could only be Mesa drawing on the CPU.
bool presentWithoutRenderer();

// Whether a renderer draws on the CPU: SDL's software renderer, or OpenGL run by Mesa's llvmpipe,
// softpipe or swrast. Asks the renderer's current GL context, which creating it made current.
bool rendererDrawsOnCpu(SDL_Renderer* renderer);

} // namespace platform::d3d9
