// Fills the rows of one triangle: attribute planes, the depth test, the stage cascade with its
// fast paths (constant colour, one texture through a lookup table, texel-aligned copies, affine
// rows stepped in fixed point) and the blend into the colour buffer. drawTriangle (Rasterizer.cpp)
// sets up the edges and hands it each row's span. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/Combiner.h"
#include "platform/d3d9/Pipeline.h"

#include <array>
#include <cstdint>

namespace platform::d3d9 {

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

enum class DepthMode { None, AlwaysPasses, PerPixel };
enum class ShadeMode { Constant, TextureLookup, General };

// Everything one triangle needs while its rows are filled.
class TriangleRenderer {
public:
    TriangleRenderer(const RenderTarget& target, const PixelPipeline& pipeline,
                     const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                     const PlaneBuilder& planes, int minX, int minY, int maxX, int maxY);

    bool drawsNothing() const { return nothing_; }
    void fillRow(int y, int x0, int x1);

private:
    struct SampledStage {
        unsigned stage;
        const TextureImage* image;
        Plane u, v;
        float lod; // constant for affine triangles
    };

    void setUpDepth(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                    const PlaneBuilder& planes);
    void setUpShading(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                      const PlaneBuilder& planes, int minX, int minY, int maxX, int maxY);
    void setUpOutput();
    void checkAlignment(int minX, int minY, int maxX, int maxY);
    void setUpAffineSampling();
    bool affineRow(int y, int x0, int count, std::uint32_t* out) const;

    std::uint32_t depthAt(double x, double y) const;
    std::uint32_t shade(double x, double y);
    std::uint32_t lookUp(std::uint32_t texel) const;
    void produceRow(int y, int x0, int count, std::uint32_t* out);
    void writeRow(std::uint32_t* row, const std::uint32_t* src, const std::uint8_t* pass,
                  int count) const;

    const RenderTarget& target_;
    const PixelPipeline& pipeline_;
    bool nothing_ = false;

    bool affine_ = true;
    Plane rhw_;
    double constantW_ = 1.0;

    DepthMode depthMode_ = DepthMode::None;
    std::uint32_t* depthValues_ = nullptr; // set only when the triangle reads or writes depth
    bool depthWrite_ = false;
    bool depthConstant_ = false;
    std::uint32_t constantDepth_ = 0;
    Plane z_;

    ShadeMode shadeMode_ = ShadeMode::General;
    bool diffuseConstant_ = false;
    Rgba diffuse_;
    std::array<Plane, 4> color_{};
    std::array<Rgba, kPipelineStages> texels_{};
    std::array<SampledStage, kPipelineStages> sampled_{};
    unsigned sampledCount_ = 0;
    std::uint32_t constantSource_ = 0;
    std::array<std::array<std::uint8_t, 256>, 4> lookup_{}; // a, r, g, b
    bool lookupIdentity_ = false;
    bool aligned_ = false;

    // The one sampled texture of an affine triangle, stepped along rows in 16.16 fixed point:
    // one level (or two with a constant trilinear weight) and one filter for the whole triangle.
    struct AffineLevel {
        const TextureLevel* level = nullptr;
        double width = 0, height = 0;
    };
    bool affineSampling_ = false;
    bool affineLinear_ = false;
    std::array<AffineLevel, 2> affineLevels_{};
    int affineWeight_ = 0; // of the second level, 0 to 255; 0 uses one level
    int alignX_ = 0;
    int alignY_ = 0;

    BlendFactors factors_{D3DBLEND_ONE, D3DBLEND_ZERO};
    enum class OutputMode {
        Store,
        StoreConstant,
        AddConstant,
        Blend
    } outputMode_ = OutputMode::Store;
    std::uint32_t outputConstant_ = 0;
};

} // namespace platform::d3d9
