// The texture stage cascade of one triangle compiled to a short list of steps on packed A8R8G8B8
// pixels, run over a run of pixels at once: SSE2 four pixels at a time, or portable scalar code
// (Simd.h). It gives exactly the colours of combineStages. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Pipeline.h"

#include <array>
#include <cstdint>

namespace platform::d3d9 {

class StageProgram {
public:
    // Compiles the enabled stages of `pipeline`. `constantTexels` holds the texel of every stage
    // that samples nothing (packed).
    void compile(const PixelPipeline& pipeline,
                 const std::array<std::uint32_t, kPipelineStages>& constantTexels);

    // out[i] = the colour leaving the stages for pixel i. `diffuse` is null when the diffuse
    // colour is `constantDiffuse` everywhere; texels[s] is null for a stage whose texel is its
    // constant.
    void run(int count, const std::uint32_t* diffuse, std::uint32_t constantDiffuse,
             const std::array<const std::uint32_t*, kPipelineStages>& texels,
             std::uint32_t* out) const;

    enum Operand : std::uint8_t { kDiffuse, kCurrent, kTexture, kFactor };
    enum Operation : std::uint8_t { kSelect1, kSelect2, kModulate, kAdd, kKeep };

private:
    struct Step {
        Operation colorOp = kSelect1;
        Operand color1 = kTexture, color2 = kCurrent;
        Operation alphaOp = kKeep;
        Operand alpha1 = kTexture, alpha2 = kCurrent;
    };

    // Pixels at to at + 3 in SSE2.
    void runFour(const std::uint32_t* diffuse, std::uint32_t constantDiffuse,
                 const std::array<const std::uint32_t*, kPipelineStages>& texels, int at,
                 std::uint32_t* out) const;

    std::array<Step, kPipelineStages> steps_{};
    unsigned stepCount_ = 0;
    std::uint32_t factor_ = 0;
    std::array<std::uint32_t, kPipelineStages> constantTexels_{};
};

// round(a · b / 255) per channel of two packed colours.
std::uint32_t modulatePacked(std::uint32_t a, std::uint32_t b);

} // namespace platform::d3d9
