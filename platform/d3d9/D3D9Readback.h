// What tests and tools may ask of the software device beyond Direct3D 9: a device with no
// window, and the rendered picture.
// The demo's logic never includes this header.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstdint>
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

} // namespace platform::d3d9
