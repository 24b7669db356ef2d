// Texture sampling of the back end: addressing (WRAP, CLAMP), POINT and bilinear filters, mip
// selection from a level of detail (none, nearest, trilinear). Filter weights are 8-bit, as on
// Direct3D 9 hardware, so a sample closer than 1/512 texel to a texel centre returns that texel
// exactly. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Pipeline.h"

#include <cstdint>

namespace platform::d3d9 {

// Level of detail from the screen-space derivatives of u and v (in texture coordinates): log2 of
// the larger footprint edge in texels of level 0. Values within 1/1000 of 0 count as 0.
float levelOfDetail(const TextureImage& image, float dudx, float dvdx, float dudy, float dvdy);

// The filtered texel of `image` at (u, v) for the given level of detail.
std::uint32_t sampleTexture(const StageSetup& stage, const TextureImage& image, float u, float v,
                            float lod);

// The texel index that addressing gives for index i on an edge of `size` texels.
int addressTexel(int i, int size, DWORD mode);

} // namespace platform::d3d9
