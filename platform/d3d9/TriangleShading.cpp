// Builds the shading of one triangle: which attributes vary, which stages sample, and whether the
// stages reduce to a constant or to a per-channel table of one texel.
#include "platform/d3d9/internal/TriangleShading.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"
#include "platform/d3d9/internal/StageProgram.h"

#include <algorithm>

namespace platform::d3d9 {

// Decides once per triangle how much work its pixels need. buildShading has to run first: it turns
// the three vertices into planes or constants, lists the stages that need sampling and sets the
// flags for the cheap cases. buildLookup then reads the diffuse colour, the texels and sampled[0]
// left there, so it is meaningful only when singleTexture is set.
void buildLookup(TriangleShading& shading) {
    // The stages run once over every byte value as the texel of the sampled stage.
    std::array<std::uint32_t, kPipelineStages> constantTexels{};
    for (unsigned s = 0; s < kPipelineStages; ++s) {
        constantTexels[s] = packColor(shading.texels[s]);
    }
    StageProgram program;
    program.compile(*shading.pipeline, constantTexels);
    std::array<std::uint32_t, 256> probe;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The same value goes in all four bytes, so 0x80 becomes 0x80808080. Since the stages
        // never mix channels, one run of 256 pixels yields all four tables.
        probe[i] = i * 0x01010101u;
    }
    std::array<const std::uint32_t*, kPipelineStages> texels{};
    texels[shading.sampled[0].stage] = probe.data();
    std::array<std::uint32_t, 256> out;
    program.run(256, nullptr, packColor(shading.diffuse), texels, out.data());
    ChannelLookup& lookup = shading.lookup;
    lookup.identity = true;
    for (std::size_t i = 0; i < 256; ++i) {
        lookup.table[0][i] = std::uint8_t(out[i] >> 24);
        lookup.table[1][i] = std::uint8_t(out[i] >> 16);
        lookup.table[2][i] = std::uint8_t(out[i] >> 8);
        lookup.table[3][i] = std::uint8_t(out[i]);
        // A single differing output clears identity for good; it holds only if the stages return
        // each probed texel unchanged.
        lookup.identity = lookup.identity && out[i] == probe[i];
    }
    shading.lookupBuilt = true;
}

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

    // generalPathOnly keeps this false even for equal colours, which also rules out constant and
    // singleTexture below.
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
        // White is the neutral factor of a modulate: mul255(a, 255) gives a. Stages without a
        // usable texture keep it.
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
        // Entries are packed, so the stage number is kept: if only stage 1 samples, it is
        // sampled[0] with stage 1.
        SampledStage& sampled = shading.sampled[shading.sampledCount++];
        sampled.stage = s;
        sampled.image = stage.texture;
        sampled.u = planes.make(v0.tex[s][0] * q0, v1.tex[s][0] * q1, v2.tex[s][0] * q2);
        sampled.v = planes.make(v0.tex[s][1] * q0, v1.tex[s][1] * q1, v2.tex[s][1] * q2);
        // Affine planes hold u and v themselves, so their slopes give one level for the whole
        // triangle. With perspective they hold u/w and v/w, whose slopes do not, and 0 merely
        // fills the field.
        sampled.lod = shading.affine
                          ? levelOfDetail(*stage.texture, float(sampled.u.a), float(sampled.v.a),
                                          float(sampled.u.b), float(sampled.v.b))
                          : 0.0f;
    }

    shading.constant = shading.diffuseConstant && shading.sampledCount == 0;
    shading.singleTexture = shading.diffuseConstant && shading.sampledCount == 1;
    if (shading.constant) {
        shading.constantColor = packColor(combineStages(pipeline, shading.diffuse, shading.texels));
    }
    // A table from an earlier triangle would not match these stages and colours.
    shading.lookupBuilt = false;
}

} // namespace platform::d3d9
