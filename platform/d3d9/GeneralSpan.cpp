// The general source, pixel by pixel.
#include "platform/d3d9/internal/GeneralSpan.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"

#include <algorithm>

namespace platform::d3d9 {

std::uint32_t GeneralSpan::shade(double x, double y) const {
    const TriangleShading& s = shading_;
    const double q = s.affine ? 1.0 : std::max(s.rhw.at(x, y), kMinRhw);
    const double w = 1.0 / q;
    Rgba diffuse = s.diffuse;
    if (!s.diffuseConstant) {
        diffuse = {roundChannel(s.color[0].at(x, y) * w), roundChannel(s.color[1].at(x, y) * w),
                   roundChannel(s.color[2].at(x, y) * w), roundChannel(s.color[3].at(x, y) * w)};
    }
    std::array<Rgba, kPipelineStages> texels = s.texels;
    for (unsigned i = 0; i < s.sampledCount; ++i) {
        const SampledStage& sampled = s.sampled[i];
        const double u = sampled.u.at(x, y) * w;
        const double v = sampled.v.at(x, y) * w;
        float lod = sampled.lod;
        if (!s.affine) {
            // d(U/Q)/dx = (dU/dx - u · dQ/dx) / Q, with U = u · (1/w) and Q = 1/w.
            const double dudx = (sampled.u.a - u * s.rhw.a) * w;
            const double dudy = (sampled.u.b - u * s.rhw.b) * w;
            const double dvdx = (sampled.v.a - v * s.rhw.a) * w;
            const double dvdy = (sampled.v.b - v * s.rhw.b) * w;
            lod = levelOfDetail(*sampled.image, float(dudx), float(dvdx), float(dudy), float(dvdy));
        }
        const std::uint32_t texel = sampleTexture(s.pipeline->stages[sampled.stage], *sampled.image,
                                                  float(u), float(v), lod);
        if (s.singleTexture) {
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
