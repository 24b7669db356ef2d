// A real software device with no window, installed as the global device for the length of a
// test (or a fuzz run), and the previous global device put back afterwards.
#pragma once

#include "engine/resources/GlobalDevice.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Readback.h"

#include <stdexcept>

namespace enginetest {

class HeadlessDevice {
public:
    explicit HeadlessDevice(UINT width = 64, UINT height = 64) : saved(g_device) {
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (direct3d == nullptr) {
            throw std::runtime_error("Direct3DCreate9 failed");
        }
        D3DPRESENT_PARAMETERS parameters = platform::d3d9::headlessPresentParameters(width, height);
        if (FAILED(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                          D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                          &device))) {
            direct3d->Release();
            throw std::runtime_error("CreateDevice failed");
        }
        g_device = device;
    }
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;
    ~HeadlessDevice() {
        g_device = saved;
        device->Release();
        direct3d->Release();
    }

    IDirect3DDevice9* get() const { return device; }

private:
    IDirect3DDevice9* saved;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

} // namespace enginetest
