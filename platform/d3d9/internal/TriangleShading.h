// What the span sources of one triangle read: the screen-space planes of its attributes, its
// constant colours, the stages that sample a texture and, for a triangle whose colour depends on
// one texture alone, the per-channel table that maps a texel to the colour leaving the stages.
// Built once per triangle by buildShading. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Combiner.h"
#include "platform/d3d9/internal/Pipeline.h"
#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"

#include <algorithm>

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

// Filled by buildShading for each of a triangle's first sampledCount stages before anything reads
// it; left unset otherwise, as a triangle's set-up must not pay for clearing eight of them.
struct SampledStage {
    unsigned stage;
    const TextureImage* image;
    Plane u, v; // u · (1/w) and v · (1/w), or u and v on an affine triangle
    float lod;  // constant on an affine triangle
};

// The colour leaving the stages as a function of one texel, channel by channel (a, r, g, b).
// The table is left unset until buildLookup fills it: most triangles never read it, and every
// triangle would otherwise clear its kilobyte.
struct ChannelLookup {
    std::array<std::array<std::uint8_t, 256>, 4> table;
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
    std::array<SampledStage, kPipelineStages> sampled;
    unsigned sampledCount = 0;

    bool constant = false; // one colour everywhere: constantColor
    std::uint32_t constantColor = 0;
    bool singleTexture = false; // diffuse constant, one sampled stage: lookup applies
    bool lookupBuilt = false;   // by buildLookup, for the sources that read it
    ChannelLookup lookup;
};

// What every general source evaluates at a pixel, from the planes alone (no stepping), so that
// sources built on these give the same pixels.

// w at pixel (x, y): 1 on an affine triangle, else the inverse of the interpolated 1/w.
inline double pixelW(const TriangleShading& s, double x, double y) {
    return s.affine ? 1.0 : 1.0 / std::max(s.rhw.at(x, y), kMinRhw);
}

// The interpolated diffuse colour at pixel (x, y) with w = pixelW(s, x, y).
inline Rgba pixelDiffuse(const TriangleShading& s, double x, double y, double w) {
    return {roundChannel(s.color[0].at(x, y) * w), roundChannel(s.color[1].at(x, y) * w),
            roundChannel(s.color[2].at(x, y) * w), roundChannel(s.color[3].at(x, y) * w)};
}

// Texture coordinates and level of detail of one sampled stage at pixel (x, y).
struct PixelTexCoord {
    float u, v, lod;
};
inline PixelTexCoord pixelTexCoord(const TriangleShading& s, const SampledStage& sampled, double x,
                                   double y, double w) {
    const double u = sampled.u.at(x, y) * w;
    const double v = sampled.v.at(x, y) * w;
    if (s.affine) {
        return {float(u), float(v), sampled.lod};
    }
    // d(U/Q)/dx = (dU/dx - u · dQ/dx) / Q, with U = u · (1/w) and Q = 1/w.
    const double dudx = (sampled.u.a - u * s.rhw.a) * w;
    const double dudy = (sampled.u.b - u * s.rhw.b) * w;
    const double dvdx = (sampled.v.a - v * s.rhw.a) * w;
    const double dvdy = (sampled.v.b - v * s.rhw.b) * w;
    return {float(u), float(v),
            levelOfDetail(*sampled.image, float(dudx), float(dvdx), float(dudy), float(dvdy))};
}

// The shading of one triangle. Under the pipeline's generalPathOnly every texture is sampled
// and no colour is treated as constant.
void buildShading(TriangleShading& shading, const PixelPipeline& pipeline, const RasterVertex& v0,
                  const RasterVertex& v1, const RasterVertex& v2, const PlaneBuilder& planes);

// Fills shading.lookup of a singleTexture triangle.
void buildLookup(TriangleShading& shading);

} // namespace platform::d3d9
