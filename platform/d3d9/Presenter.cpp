// Presentation through SDL: a streaming texture of the back buffer's size, copied to the centre
// of the renderer's output and presented with vsync, or the window's surface where the renderer
// would draw on the CPU; then paced to the display's refresh rate. The window is looked up through
// its handle on every Present, so a destroyed window reports a lost device instead of being
// touched.
#include "platform/d3d9/internal/Presenter.h"

#include "platform/d3d9/internal/SurfacePresenter.h"

#include "platform/win32/VerboseDrivers.h"
#include "platform/win32/Win32Internal.h"

#include <SDL.h>

#include <string>

namespace platform::d3d9 {

FitRect fitPicture(unsigned pictureWidth, unsigned pictureHeight, int outputWidth,
                   int outputHeight) {
    if (pictureWidth == 0 || pictureHeight == 0 || outputWidth <= 0 || outputHeight <= 0) {
        return {0, 0, 0, 0};
    }
    // Compare outputWidth / outputHeight with pictureWidth / pictureHeight in integers.
    const long long wide = static_cast<long long>(outputWidth) * pictureHeight;
    const long long tall = static_cast<long long>(outputHeight) * pictureWidth;
    int width = outputWidth;
    int height = outputHeight;
    if (wide > tall) {
        width =
            static_cast<int>(static_cast<long long>(outputHeight) * pictureWidth / pictureHeight);
    } else if (wide < tall) {
        height =
            static_cast<int>(static_cast<long long>(outputWidth) * pictureHeight / pictureWidth);
    }
    return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

namespace {

// The refresh rate of the display the window is on; 0 when SDL cannot tell (the dummy and
// off-screen drivers, some virtual screens).
int refreshRateOf(SDL_Window* window) {
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0) {
        return 0;
    }
    return mode.refresh_rate;
}

SDL_Renderer* createRenderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    return renderer != nullptr ? renderer : SDL_CreateRenderer(window, -1, 0);
}

void reportPresentingPath(SDL_Renderer* renderer) {
    if (!platform::win32::verbose()) {
        return;
    }
    if (renderer == nullptr) {
        platform::win32::reportPresenting("window surface, scaled by the device");
        return;
    }
    SDL_RendererInfo info{};
    const bool known = SDL_GetRendererInfo(renderer, &info) == 0 && info.name != nullptr;
    platform::win32::reportPresenting(
        (std::string("SDL renderer ") + (known ? info.name : "(unnamed)")).c_str());
}

} // namespace

std::unique_ptr<Presenter> Presenter::create(HWND window, unsigned width, unsigned height,
                                             PresentPath path) {
    SDL_Window* sdlWindow = platform::win32::sdlWindowFromHandle(window);
    if (sdlWindow == nullptr) {
        return nullptr;
    }
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SurfacePresenter> surface;
    switch (path) {
    case PresentPath::chosen:
        // Without a GPU the renderer is not even made: making an OpenGL renderer on Mesa's CPU
        // drivers costs a large part of the start-up.
        if (presentWithoutRenderer()) {
            surface = SurfacePresenter::create(sdlWindow, width, height);
        }
        if (surface == nullptr) {
            renderer = createRenderer(sdlWindow);
            if (renderer != nullptr && rendererDrawsOnCpu(renderer)) {
                SDL_DestroyRenderer(renderer);
                surface = SurfacePresenter::create(sdlWindow, width, height);
                renderer = surface == nullptr ? createRenderer(sdlWindow) : nullptr;
            }
        }
        break;
    case PresentPath::sdlRenderer:
        renderer = createRenderer(sdlWindow);
        break;
    case PresentPath::sdlSoftwareRenderer:
        // The software renderer draws into the window's surface: that surface must be plain
        // memory, not a texture of another renderer.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_SOFTWARE);
        break;
    case PresentPath::windowSurface:
        surface = SurfacePresenter::create(sdlWindow, width, height);
        break;
    }
    if (renderer == nullptr && surface == nullptr) {
        return nullptr;
    }
    // Paced even when the renderer claims vsync: the off-screen driver's renderer claims it and
    // presents at once. Where vsync works, a present already lasts an interval and the pacer
    // seldom sleeps. The window surface has no vsync at all.
    const auto interval = FramePacer::intervalForRate(refreshRateOf(sdlWindow));
    std::unique_ptr<Presenter> presenter(
        new Presenter(window, sdlWindow, renderer, std::move(surface), width, height, interval));
    if (renderer != nullptr && !presenter->ensureTexture()) {
        return nullptr;
    }
    reportPresentingPath(renderer);
    return presenter;
}

Presenter::Presenter(HWND window, SDL_Window* sdlWindow, SDL_Renderer* renderer,
                     std::unique_ptr<SurfacePresenter> surface, unsigned width, unsigned height,
                     FramePacer::Clock::duration refreshInterval)
    : window_(window), sdlWindow_(sdlWindow), renderer_(renderer), surface_(std::move(surface)),
      width_(width), height_(height), pacer_(refreshInterval) {}

Presenter::~Presenter() {
    // A renderer on a window the display destroyed is left alone: its clean-up would draw on the
    // lost window. Otherwise SDL frees a renderer's textures with it, also after its window was
    // destroyed.
    if (renderer_ != nullptr && !windowLost_ && !platform::win32::isWindowLost(window_)) {
        SDL_DestroyRenderer(renderer_);
    }
}

bool Presenter::windowAlive() const {
    return platform::win32::sdlWindowFromHandle(window_) == sdlWindow_;
}

bool Presenter::ensureTexture() {
    if (texture_ != nullptr) {
        return true;
    }
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 static_cast<int>(width_), static_cast<int>(height_));
    if (texture_ == nullptr) {
        return false;
    }
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
    return true;
}

bool Presenter::present(const std::uint32_t* pixels) {
    if (!windowAlive()) {
        return false;
    }
    // A window the display has destroyed is not drawn to again: every request on it would fail.
    windowLost_ = windowLost_ || platform::win32::isWindowLost(window_);
    const bool shown = windowLost_ || show(pixels);
    if (shown && !windowLost_) {
        presentTimes_.presented();
    }
    pacer_.wait();
    return shown;
}

bool Presenter::show(const std::uint32_t* pixels) {
    if (surface_ != nullptr) {
        return surface_->show(pixels);
    }
    if (!ensureTexture()) {
        return false;
    }
    const int pitch = static_cast<int>(width_ * sizeof(std::uint32_t));
    if (SDL_UpdateTexture(texture_, nullptr, pixels, pitch) != 0) {
        // The renderer may have dropped its textures (a device reset): make the texture again.
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        if (!ensureTexture() || SDL_UpdateTexture(texture_, nullptr, pixels, pitch) != 0) {
            return false;
        }
    }
    int outputWidth = 0;
    int outputHeight = 0;
    if (SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0) {
        return false;
    }
    const FitRect fit = fitPicture(width_, height_, outputWidth, outputHeight);
    const SDL_Rect destination{fit.x, fit.y, fit.width, fit.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (SDL_RenderClear(renderer_) != 0 ||
        SDL_RenderCopy(renderer_, texture_, nullptr, &destination) != 0) {
        return false;
    }
    SDL_RenderPresent(renderer_);
    return true;
}

} // namespace platform::d3d9
