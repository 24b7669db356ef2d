// The fixed-function texture stage cascade and the alpha blender, on 8-bit channels. Every
// operation works channel by channel, which the rasterizer's lookup-table fast path relies on.
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Pipeline.h"

#include <array>
#include <cstdint>

namespace platform::d3d9 {

// round(v / 255) for v >= 0 (never a tie: 255 is odd).
inline int div255(int v) {
    return (v + 127) / 255;
}

// round(a * b / 255) for a, b in 0..255.
inline int mul255(int a, int b) {
    return div255(a * b);
}

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline Rgba unpackColor(std::uint32_t c) {
    return {int((c >> 16) & 0xFFu), int((c >> 8) & 0xFFu), int(c & 0xFFu), int(c >> 24)};
}

inline std::uint32_t packColor(const Rgba& c) {
    return (std::uint32_t(c.a) << 24) | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) |
           std::uint32_t(c.b);
}

// The colour leaving the last enabled stage. `texels` holds the texture colour of every stage.
Rgba combineStages(const PixelPipeline& pipeline, const Rgba& diffuse,
                   const std::array<Rgba, kPipelineStages>& texels);

// Whether stage s reads its texture (in an argument that its operations use).
bool stageReadsTexture(const StageSetup& stage);

// Source and destination blend factors, with BOTHSRCALPHA / BOTHINVSRCALPHA resolved.
struct BlendFactors {
    DWORD src;
    DWORD dest;
};
BlendFactors resolveBlend(DWORD srcBlend, DWORD destBlend);

// Whether a factor reads the destination colour.
bool factorReadsDestination(DWORD factor);

// src · srcFactor + dest · destFactor, saturated, per channel (alpha included).
Rgba blendColors(const BlendFactors& factors, std::uint32_t blendFactor, const Rgba& src,
                 const Rgba& dest);

// The factor of one blend operand for the given colours (0 to 255 per channel).
Rgba blendFactor(DWORD factor, std::uint32_t blendFactor, const Rgba& src, const Rgba& dest);

} // namespace platform::d3d9
