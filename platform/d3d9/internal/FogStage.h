// The fog stage of one triangle: it runs after the texture stages and before the blender, mixing
// the colour of each pixel with the fog colour by the fog factor (1 keeps the colour, 0 gives the
// fog colour; alpha is kept). The factor comes from the vertices, interpolated with perspective,
// or from each pixel's depth. The renderer wraps its chosen source in this stage only when the
// draw has fog. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Fog.h"
#include "platform/d3d9/internal/Pipeline.h"
#include "platform/d3d9/internal/SpanSource.h"
#include "platform/d3d9/internal/TriangleShading.h"

#include <cstdint>

namespace platform::d3d9 {

class FogStage final : public SpanSource {
public:
    // False when the draw has no fog: the triangle's colours pass unchanged.
    bool setUp(const PixelPipeline& pipeline, const TriangleShading& shading,
               const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
               const PlaneBuilder& planes);
    // Whether every pixel of the triangle has the same fog factor.
    bool uniform() const { return uniform_; }
    // `color` fogged by the factor of a uniform triangle.
    std::uint32_t applyUniform(std::uint32_t color) const;

    // The colours come from `inner`, then fog is mixed in.
    void wrap(const SpanSource* inner) { inner_ = inner; }
    void produce(int y, int x0, int count, std::uint32_t* out) const override;

private:
    int weightAt(double x, double y) const; // the fog factor on a 0 to 256 scale

    const FogSetup* fog_ = nullptr;
    const TriangleShading* shading_ = nullptr;
    const SpanSource* inner_ = nullptr;
    bool uniform_ = false;
    int uniformWeight_ = 256;
    Plane factor_; // vertex fog: the factor (· 1/w with perspective)
    Plane z_;      // table fog by z / w
};

// `color` mixed with `fogColor`: weight 256 keeps the colour, 0 gives the fog colour; the alpha of
// `color` is kept.
std::uint32_t mixFog(std::uint32_t color, std::uint32_t fogColor, int weight);

} // namespace platform::d3d9
