// Presenting through the window's surface, and the checks that choose it.
#include "platform/d3d9/internal/SurfacePresenter.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform::d3d9 {

namespace {

// Without this hint SDL backs a window surface with a renderer's texture when it can, which
// without a GPU is the software OpenGL this path exists to avoid.
void askForPlainWindowSurfaces() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// Both formats are 32 bits wide with red, green and blue in the same places, so the scaler can
// write its pixels into the surface without converting them.
bool layoutMatches(const SDL_Surface& surface) {
    return surface.format->format == SDL_PIXELFORMAT_RGB888 ||
           surface.format->format == SDL_PIXELFORMAT_ARGB8888;
}

bool anyEntryStartsWith(const std::filesystem::path& folder, const char* prefix) {
    std::error_code error;
    // The error code overloads do not throw: a folder that is missing or cannot be read ends the
    // loop, and the answer is false.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Device nodes of kernel GPU drivers: DRM (Mesa's hardware drivers, and NVIDIA's with its DRM
// module) and NVIDIA's own.
bool machineHasGpuDevice() {
    return anyEntryStartsWith("/dev/dri", "renderD") || anyEntryStartsWith("/dev/dri", "card") ||
           anyEntryStartsWith("/dev", "nvidia");
}

std::string lowered(const char* text) {
    std::string result = text != nullptr ? text : "";
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

constexpr unsigned kGlRendererString = 0x1F01; // GL_RENDERER
using GlGetString = const unsigned char* (*)(unsigned);

} // namespace

std::unique_ptr<SurfacePresenter> SurfacePresenter::create(SDL_Window* window, unsigned width,
                                                           unsigned height) {
    // Comes before the surface is asked for, because SDL consults the hint when it creates the
    // surface.
    askForPlainWindowSurfaces();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr || !layoutMatches(*surface)) {
        return nullptr;
    }
    return std::unique_ptr<SurfacePresenter>(new SurfacePresenter(window, width, height));
}

SurfacePresenter::SurfacePresenter(SDL_Window* window, unsigned width, unsigned height)
    : window_(window), scaler_(width, height) {}

bool SurfacePresenter::show(const std::uint32_t* pixels) {
    // Asked for every frame: a resized window gets a new surface.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // The lock is tried last, so a failed check leaves nothing to unlock.
    if (surface == nullptr || !layoutMatches(*surface) || SDL_LockSurface(surface) != 0) {
        return false;
    }
    // SDL gives the pitch in bytes while the scaler counts in pixels: a pitch of 2560 becomes 640.
    // It may be larger than the width when rows are padded.
    scaler_.scale(pixels, static_cast<std::uint32_t*>(surface->pixels), surface->w, surface->h,
                  surface->pitch / static_cast<int>(sizeof(std::uint32_t)));
    // The surface has to be unlocked before it is copied to the window.
    SDL_UnlockSurface(surface);
    return SDL_UpdateWindowSurface(window_) == 0;
}

bool presentWithoutRenderer() {
    const std::string driver = lowered(SDL_GetCurrentVideoDriver());
    // The dummy and offscreen drivers show no real window, so they count whatever devices the
    // machine has; the device folders are searched only for other drivers.
    return driver == "dummy" || driver == "offscreen" || !machineHasGpuDevice();
}

bool rendererDrawsOnCpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) {
        return false;
    }
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) {
        return true;
    }
    const std::string name = lowered(info.name);
    // The prefix also takes in the OpenGL ES renderers. Other accelerated renderers are reported
    // as not drawing on the CPU.
    if (name.rfind("opengl", 0) != 0) {
        return false;
    }
    auto getString = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
    if (getString == nullptr) {
        return false;
    }
    // glGetString gives null when no context is current; lowered turns that into an empty string,
    // which contains none of the names below.
    const std::string glRenderer =
        lowered(reinterpret_cast<const char*>(getString(kGlRendererString)));
    constexpr std::array<const char*, 4> kCpuRenderers = {"llvmpipe", "softpipe", "swrast",
                                                          "software rasterizer"};
    // Searched as substrings, since drivers add details such as versions around the name.
    return std::any_of(kCpuRenderers.begin(), kCpuRenderers.end(),
                       [&](const char* cpu) { return glRenderer.find(cpu) != std::string::npos; });
}

} // namespace platform::d3d9
