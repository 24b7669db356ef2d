// Builds the shading of one triangle: which attributes vary, which stages sample, and whether the
// stages reduce to a constant or to a per-channel table of one texel.
#include "platform/d3d9/internal/TriangleShading.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"

#include <algorithm>

namespace platform::d3d9 {

namespace {

void buildLookup(TriangleShading& shading) {
    const unsigned s = shading.sampled[0].stage;
    std::array<Rgba, kPipelineStages> probe = shading.texels;
    ChannelLookup& lookup = shading.lookup;
    lookup.identity = true;
    for (int i = 0; i < 256; ++i) {
        probe[s] = {i, i, i, i};
        const Rgba out = combineStages(*shading.pipeline, shading.diffuse, probe);
        lookup.table[0][std::size_t(i)] = std::uint8_t(out.a);
        lookup.table[1][std::size_t(i)] = std::uint8_t(out.r);
        lookup.table[2][std::size_t(i)] = std::uint8_t(out.g);
        lookup.table[3][std::size_t(i)] = std::uint8_t(out.b);
        lookup.identity = lookup.identity && out.a == i && out.r == i && out.g == i && out.b == i;
    }
}

} // namespace

void buildShading(TriangleShading& shading, const PixelPipeline& pipeline, const RasterVertex& v0,
                  const RasterVertex& v1, const RasterVertex& v2, const PlaneBuilder& planes) {
    shading.pipeline = &pipeline;
    shading.affine = v0.rhw == v1.rhw && v1.rhw == v2.rhw;
    if (shading.affine) {
        shading.constantW = 1.0 / std::max(double(v0.rhw), kMinRhw);
    } else {
        shading.rhw = planes.make(v0.rhw, v1.rhw, v2.rhw);
    }
    // Attributes are interpolated as attribute · (1/w) and divided by the interpolated 1/w,
    // unless 1/w is the same at every corner.
    const double q0 = shading.affine ? 1.0 : v0.rhw;
    const double q1 = shading.affine ? 1.0 : v1.rhw;
    const double q2 = shading.affine ? 1.0 : v2.rhw;
    const bool general = pipeline.generalPathOnly;

    shading.diffuseConstant = !general && v0.color == v1.color && v1.color == v2.color;
    if (shading.diffuseConstant) {
        shading.diffuse = {roundChannel(v0.color[0]), roundChannel(v0.color[1]),
                           roundChannel(v0.color[2]), roundChannel(v0.color[3])};
    } else {
        for (std::size_t c = 0; c < 4; ++c) {
            shading.color[c] = planes.make(v0.color[c] * q0, v1.color[c] * q1, v2.color[c] * q2);
        }
    }

    shading.sampledCount = 0;
    for (unsigned s = 0; s < pipeline.stageCount; ++s) {
        const StageSetup& stage = pipeline.stages[s];
        shading.texels[s] = {255, 255, 255, 255};
        if (stage.texture == nullptr || stage.texture->levels.empty()) {
            continue;
        }
        if (stage.texture->constant && !general) {
            shading.texels[s] = unpackColor(stage.texture->constantColor);
            continue;
        }
        if (!stageReadsTexture(stage)) {
            continue;
        }
        SampledStage& sampled = shading.sampled[shading.sampledCount++];
        sampled.stage = s;
        sampled.image = stage.texture;
        sampled.u = planes.make(v0.tex[s][0] * q0, v1.tex[s][0] * q1, v2.tex[s][0] * q2);
        sampled.v = planes.make(v0.tex[s][1] * q0, v1.tex[s][1] * q1, v2.tex[s][1] * q2);
        sampled.lod = shading.affine
                          ? levelOfDetail(*stage.texture, float(sampled.u.a), float(sampled.v.a),
                                          float(sampled.u.b), float(sampled.v.b))
                          : 0.0f;
    }

    shading.constant = shading.diffuseConstant && shading.sampledCount == 0;
    shading.singleTexture = shading.diffuseConstant && shading.sampledCount == 1;
    if (shading.constant) {
        shading.constantColor = packColor(combineStages(pipeline, shading.diffuse, shading.texels));
    } else if (shading.singleTexture) {
        buildLookup(shading);
    }
}

} // namespace platform::d3d9
