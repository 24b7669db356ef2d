// The general source, pixel by pixel.
#include "platform/d3d9/internal/GeneralSpan.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"

#include <algorithm>

namespace platform::d3d9 {

// Diffuse and texture coordinates share the one w computed here for the pixel.
std::uint32_t GeneralSpan::shade(double x, double y) const {
    const TriangleShading& s = shading_;
    const double w = pixelW(s, x, y);
    const Rgba diffuse = s.diffuseConstant ? s.diffuse : pixelDiffuse(s, x, y, w);
    // Starts from the preset texels, so stages that sample nothing keep theirs and the loop
    // overwrites only the sampled ones.
    std::array<Rgba, kPipelineStages> texels = s.texels;
    for (unsigned i = 0; i < s.sampledCount; ++i) {
        const SampledStage& sampled = s.sampled[i];
        const PixelTexCoord at = pixelTexCoord(s, sampled, x, y, w);
        const std::uint32_t texel =
            sampleTexture(s.pipeline->stages[sampled.stage], *sampled.image, at.u, at.v, at.lod);
        // The lookup turns the first sampled texel straight into the finished pixel, so the
        // diffuse colour and combineStages play no part on this path.
        if (s.singleTexture && s.lookupBuilt) {
            return s.lookup.apply(texel);
        }
        texels[sampled.stage] = unpackColor(texel);
    }
    return packColor(combineStages(*s.pipeline, diffuse, texels));
}

void GeneralSpan::produce(int y, int x0, int count, std::uint32_t* out) const {
    for (int i = 0; i < count; ++i) {
        out[i] = shade(double(x0 + i), double(y));
    }
}

} // namespace platform::d3d9
