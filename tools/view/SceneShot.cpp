// The headless frame: a windowless device set as the global device, the scene view on it, one
// frame, and the picture read back.
#include "tools/view/SceneShot.h"

#include "engine/resources/GlobalDevice.h"
#include "tools/view/SceneView.h"

#include <SDL.h>
#include <SDL_image.h>

#include <memory>

namespace viewer {

namespace {

// The software device of the shot's size, installed as g_device while it lives.
class ShotDevice {
public:
    ShotDevice(unsigned width, unsigned height) : saved(g_device), device(width, height) {
        g_device = device.get();
    }
    ~ShotDevice() {
        device.get()->EvictManagedResources();
        g_device = saved;
    }
    ShotDevice(const ShotDevice&) = delete;
    ShotDevice& operator=(const ShotDevice&) = delete;

private:
    IDirect3DDevice9* saved;
    platform::d3d9::WindowlessDevice device;
};

} // namespace

platform::d3d9::ColorBuffer renderShot(const std::string& sceneName, const ViewerOptions& options) {
    ShotDevice device(options.width, options.height);
    // Made after the device and gone before it, with every texture and buffer it holds.
    SceneView view(sceneName);
    if (options.camera) {
        view.selectCamera(*options.camera);
    }
    g_device->BeginScene();
    view.draw();
    g_device->EndScene();
    return platform::d3d9::readColorBuffer(g_device);
}

void savePng(const platform::d3d9::ColorBuffer& picture, const std::string& path) {
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
        SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(picture.pixels.data()), static_cast<int>(picture.width),
            static_cast<int>(picture.height), 32, static_cast<int>(picture.width * 4),
            SDL_PIXELFORMAT_XRGB8888),
        SDL_FreeSurface);
    if (surface == nullptr) {
        throw std::string("cannot make a picture: ") + SDL_GetError();
    }
    if (IMG_SavePNG(surface.get(), path.c_str()) != 0) {
        throw "cannot write " + path + ": " + IMG_GetError();
    }
}

} // namespace viewer
