// Mip chains and the constant-colour note of texture images.
#include "platform/d3d9/internal/TextureImage.h"

#include <algorithm>

namespace platform::d3d9 {

namespace {

// Examines the texels of a texture image and fills in its smaller mip levels. One part records
// facts about all the levels together: their edge sizes and whether a single colour fills them.
// Another derives each level from the one above it, into storage that must already be sized.
// Building the chain leaves the recorded facts untouched, so they describe the texels as they were
// when analysed.
constexpr unsigned kMaxSmallEdge = 32767;

bool isPowerOfTwo(unsigned n) {
    return n != 0 && (n & (n - 1)) == 0;
}

} // namespace

// An image without levels ends with every flag false. One differing texel in any level ends the
// scan with constant false and constantColor left as it was.
void TextureImage::analyse() {
    smallEdges = powerOfTwoWidths = powerOfTwoHeights = !levels.empty();
    for (const TextureLevel& level : levels) {
        smallEdges = smallEdges && level.width <= kMaxSmallEdge && level.height <= kMaxSmallEdge;
        powerOfTwoWidths = powerOfTwoWidths && isPowerOfTwo(level.width);
        powerOfTwoHeights = powerOfTwoHeights && isPowerOfTwo(level.height);
    }
    constant = false;
    bool first = true;
    std::uint32_t value = 0;
    for (const TextureLevel& level : levels) {
        for (std::uint32_t texel : level.texels) {
            if (first) {
                value = texel;
                first = false;
            } else if (texel != value) {
                return;
            }
        }
    }
    if (!first) {
        constant = true;
        constantColor = value;
    }
}

// Halves round down but stop at 1, so 5x2 goes to 2x1 and then 1x1, giving 3.
unsigned fullMipLevelCount(unsigned width, unsigned height) {
    unsigned count = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++count;
    }
    return count;
}

// Level 0 must be filled first, and source edges must not be zero, since the clamps subtract 1
// from unsigned values.
void buildMipChain(TextureImage& image) {
    for (std::size_t i = 1; i < image.levels.size(); ++i) {
        const TextureLevel& src = image.levels[i - 1];
        TextureLevel& dst = image.levels[i];
        for (unsigned y = 0; y < dst.height; ++y) {
            const unsigned y0 = std::min(2 * y, src.height - 1);
            const unsigned y1 = std::min(2 * y + 1, src.height - 1);
            for (unsigned x = 0; x < dst.width; ++x) {
                // A source one texel wide uses column 0 twice; in one 5 wide, column 4 is never
                // read.
                const unsigned x0 = std::min(2 * x, src.width - 1);
                const unsigned x1 = std::min(2 * x + 1, src.width - 1);
                const std::uint32_t quad[4] = {
                    src.texels[std::size_t(y0) * src.width + x0],
                    src.texels[std::size_t(y0) * src.width + x1],
                    src.texels[std::size_t(y1) * src.width + x0],
                    src.texels[std::size_t(y1) * src.width + x1],
                };
                std::uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    // Starting at 2 rounds to nearest: four channels of 255 give 1022 / 4 = 255,
                    // so nothing spills into the next channel.
                    unsigned sum = 2;
                    for (std::uint32_t texel : quad) {
                        sum += (texel >> shift) & 0xFFu;
                    }
                    out |= std::uint32_t(sum / 4) << shift;
                }
                dst.texels[std::size_t(y) * dst.width + x] = out;
            }
        }
    }
}

} // namespace platform::d3d9
