// The texels of one texture as the rasterizer reads them: A8R8G8B8 levels, largest first, each
// with its own size, plus a cached note of whether every texel of every level is the same colour
// (the rasterizer then treats the texture as a constant). Private to platform/d3d9.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::d3d9 {

struct TextureLevel {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint32_t> texels; // rows top to bottom, no padding
};

struct TextureImage {
    std::vector<TextureLevel> levels;
    bool constant = false;
    std::uint32_t constantColor = 0;

    // Recomputes `constant` and `constantColor` from the texels.
    void analyse();
};

// Number of levels of a full mip chain down to 1×1.
unsigned fullMipLevelCount(unsigned width, unsigned height);

// Fills every level after the first from the one above it with a 2×2 box filter (an odd last
// row or column is folded into its neighbour by clamping).
void buildMipChain(TextureImage& image);

} // namespace platform::d3d9
