// The texels of one texture as the rasterizer reads them: A8R8G8B8 levels, largest first, each
// with its own size, plus cached notes of whether every texel of every level is the same colour
// (the rasterizer then treats the texture as a constant) and of the shape of the levels (which
// decides whether a row's samples may be addressed four at a time). Private to platform/d3d9.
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
    bool smallEdges = false;        // every level's edges below 32768 texels
    bool powerOfTwoWidths = false;  // every level's width a power of two
    bool powerOfTwoHeights = false; // every level's height a power of two

    // Recomputes the notes above from the levels and their texels.
    void analyse();
};

// Number of levels of a full mip chain down to 1×1.
unsigned fullMipLevelCount(unsigned width, unsigned height);

// Fills every level after the first from the one above it with a 2×2 box filter (an odd last
// row or column is folded into its neighbour by clamping).
void buildMipChain(TextureImage& image);

} // namespace platform::d3d9
