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

// The part of levelOfDetail that follows rho2, the larger squared footprint edge in texels of
// level 0: max(ax · ax + bx · bx, ay · ay + by · by) with ax = dudx · width, bx = dvdx · height,
// ay = dudy · width and by = dvdy · height.
float levelOfDetailOfSquare(float rho2);

// The filtered texel of `image` at (u, v) for the given level of detail.
std::uint32_t sampleTexture(const StageSetup& stage, const TextureImage& image, float u, float v,
                            float lod);

// Which levels a sample at this level of detail reads: `level`, blended with the next one by
// `weight` (8 bits; 0 reads `level` alone), with `filter`.
struct MipChoice {
    int level;
    int weight;
    DWORD filter;
};
MipChoice chooseMip(const StageSetup& stage, const TextureImage& image, float lod);

// Brings a texture coordinate into a range where u * size fits an int easily: 0 for NaN and
// infinities, [-1, 2] under CLAMP, [0, 1) otherwise.
float reduceCoordinate(float u, DWORD mode);

// The bilinear filter of a 2×2 footprint with 8-bit weights of the right column (fx) and the
// bottom row (fy): (top · (256 - fy) + bottom · fy + 32768) >> 16 per channel, where top and
// bottom are the unrounded horizontal sums.
std::uint32_t filterFootprint(std::uint32_t t00, std::uint32_t t10, std::uint32_t t01,
                              std::uint32_t t11, int fx, int fy);

// The texel index that addressing gives for index i on an edge of `size` texels.
int addressTexel(int i, int size, DWORD mode);

} // namespace platform::d3d9
