// What tests and tools may ask of the software device beyond Direct3D 9: a device with no
// window (its present parameters, and the device itself), and the rendered picture.
// The demo's logic never includes this header.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3d9 {

struct ColorBuffer {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint32_t> pixels; // A8R8G8B8, rows top to bottom
    std::uint32_t at(unsigned x, unsigned y) const { return pixels[y * width + x]; }
};

// The present parameters of a device with no window: a back buffer of the given size in
// X8R8G8B8 with a D24S8 depth-stencil buffer, the demo's formats.
D3DPRESENT_PARAMETERS headlessPresentParameters(UINT width, UINT height);

// A copy of the device's colour buffer as it is now (after the last draw or Clear).
ColorBuffer readColorBuffer(IDirect3DDevice9* device);

// A device of the given size with no window (headlessPresentParameters) and the Direct3D object
// it came from, both owned. Throws "Direct3DCreate9() failed" or "CreateDevice() failed".
class WindowlessDevice {
public:
    WindowlessDevice(UINT width, UINT height) {
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (direct3d == nullptr) {
            throw std::string("Direct3DCreate9() failed");
        }
        D3DPRESENT_PARAMETERS parameters = headlessPresentParameters(width, height);
        if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                          D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                          &device))) {
            direct3d->Release();
            throw std::string("CreateDevice() failed");
        }
    }
    ~WindowlessDevice() {
        if (device != nullptr) {
            device->Release();
        }
        direct3d->Release();
    }
    WindowlessDevice(const WindowlessDevice&) = delete;
    WindowlessDevice& operator=(const WindowlessDevice&) = delete;

    IDirect3DDevice9* get() const { return device; }
    // Releases the device before the object goes; returns the references others still hold.
    ULONG releaseDevice() {
        const ULONG left = device->Release();
        device = nullptr;
        return left;
    }

private:
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

} // namespace platform::d3d9
