// What the span sources of one triangle read: the screen-space planes of its attributes, its
// constant colours, the stages that sample a texture and, for a triangle whose colour depends on
// one texture alone, the per-channel table that maps a texel to the colour leaving the stages.
// Built once per triangle by buildShading. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Combiner.h"
#include "platform/d3d9/internal/Pipeline.h"

#include <array>
#include <cstdint>

namespace platform::d3d9 {

// Smallest 1/w the back end divides by.
constexpr double kMinRhw = 1e-30;

// A screen-space linear function a·x + b·y + c of one attribute.
struct Plane {
    double a = 0, b = 0, c = 0;
    double at(double x, double y) const { return a * x + b * y + c; }
};

struct PlaneBuilder {
    double x0, y0, dx1, dy1, dx2, dy2, invArea;
    Plane make(double f0, double f1, double f2) const {
        const double d1 = f1 - f0;
        const double d2 = f2 - f0;
        Plane p;
        p.a = (d1 * dy2 - d2 * dy1) * invArea;
        p.b = (d2 * dx1 - d1 * dx2) * invArea;
        p.c = f0 - p.a * x0 - p.b * y0;
        return p;
    }
};

struct SampledStage {
    unsigned stage = 0;
    const TextureImage* image = nullptr;
    Plane u, v;       // u · (1/w) and v · (1/w), or u and v on an affine triangle
    float lod = 0.0f; // constant on an affine triangle
};

// The colour leaving the stages as a function of one texel, channel by channel (a, r, g, b).
struct ChannelLookup {
    std::array<std::array<std::uint8_t, 256>, 4> table{};
    bool identity = false;

    std::uint32_t apply(std::uint32_t t) const {
        return (std::uint32_t(table[0][t >> 24]) << 24) |
               (std::uint32_t(table[1][(t >> 16) & 0xFFu]) << 16) |
               (std::uint32_t(table[2][(t >> 8) & 0xFFu]) << 8) |
               std::uint32_t(table[3][t & 0xFFu]);
    }
    void applyRow(std::uint32_t* row, int count) const {
        if (!identity) {
            for (int i = 0; i < count; ++i) {
                row[i] = apply(row[i]);
            }
        }
    }
};

struct TriangleShading {
    const PixelPipeline* pipeline = nullptr;
    bool affine = true; // 1/w is the same at every corner: no perspective division
    double constantW = 1.0;
    Plane rhw;

    bool diffuseConstant = false;
    Rgba diffuse;
    std::array<Plane, 4> color{}; // r, g, b, a (· 1/w)
    // The texel of every stage that samples nothing: white, or a one-colour texture's colour.
    std::array<Rgba, kPipelineStages> texels{};
    std::array<SampledStage, kPipelineStages> sampled{};
    unsigned sampledCount = 0;

    bool constant = false; // one colour everywhere: constantColor
    std::uint32_t constantColor = 0;
    bool singleTexture = false; // diffuse constant, one sampled stage: lookup applies
    ChannelLookup lookup;
};

// The shading of one triangle. Under the pipeline's generalPathOnly every texture is sampled
// and no colour is treated as constant.
void buildShading(TriangleShading& shading, const PixelPipeline& pipeline, const RasterVertex& v0,
                  const RasterVertex& v1, const RasterVertex& v2, const PlaneBuilder& planes);

} // namespace platform::d3d9
