// The image layer's vertex as tests and benchmarks write it by hand (position, diffuse colour,
// texture coordinate; 24 bytes, FVF 0x142). Header only; touches nothing.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace test_support {

struct LayerVertex {
    float x, y, z;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(LayerVertex) == 24);

} // namespace test_support
