// The software device with no window (platform::d3d9::WindowlessDevice) installed as the global
// device for the length of a test or a fuzz run, and the previous global device put back
// afterwards.
#pragma once

#include "engine/resources/GlobalDevice.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Readback.h"

namespace enginetest {

class HeadlessDevice {
public:
    explicit HeadlessDevice(UINT width = 64, UINT height = 64)
        : saved(g_device), device(width, height) {
        g_device = device.get();
    }
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;
    ~HeadlessDevice() { g_device = saved; }

    IDirect3DDevice9* get() const { return device.get(); }

private:
    IDirect3DDevice9* saved;
    platform::d3d9::WindowlessDevice device;
};

} // namespace enginetest
