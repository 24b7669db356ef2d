// Mixing the fog colour into a triangle's rows.
#include "platform/d3d9/internal/FogStage.h"

#include <algorithm>
#include <cmath>

namespace platform::d3d9 {

namespace {

// Blends a fog colour over rows of pixels that an inner stage has produced. setUp must run first
// for a triangle: it decides whether one weight serves all its pixels or which plane to
// interpolate, and returns false when fog is off. It keeps pointers to the pipeline's fog and to
// the shading, so both must outlive the stage's use. Weights run from 0, all fog, to 256, all
// pixel colour.
constexpr int kWeightOne = 256;

// Rounds to the nearest step: 0.25 gives int(64.5) = 64, and 0.999 gives int(256.24) = 256,
// already full colour.
int weightOf(double factor) {
    if (!(factor > 0.0)) {
        return 0; // NaN included: interpolation of finite factors gives none
    }
    return factor >= 1.0 ? kWeightOne : int(factor * kWeightOne + 0.5);
}

} // namespace

// With weight 64, a channel of 200 over fog 100 gives (200 · 64 + 100 · 192 + 128) >> 8 = 125.
// Alpha comes from the pixel alone. The weight must lie in 0..256, or the unsigned inverse wraps.
std::uint32_t mixFog(std::uint32_t color, std::uint32_t fogColor, int weight) {
    const std::uint32_t rb = color & 0x00FF00FFu;
    const std::uint32_t g = color & 0x0000FF00u;
    const std::uint32_t fogRb = fogColor & 0x00FF00FFu;
    const std::uint32_t fogG = fogColor & 0x0000FF00u;
    const auto w = std::uint32_t(weight);
    const std::uint32_t inverse = kWeightOne - w;
    // Red and blue share one multiply: each product stays below 2^16 within its own half.
    const std::uint32_t outRb = ((rb * w + fogRb * inverse + 0x00800080u) >> 8) & 0x00FF00FFu;
    const std::uint32_t outG = ((g * w + fogG * inverse + 0x00008000u) >> 8) & 0x0000FF00u;
    return (color & 0xFF000000u) | outRb | outG;
}

bool FogStage::setUp(const PixelPipeline& pipeline, const TriangleShading& shading,
                     const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                     const PlaneBuilder& planes) {
    fog_ = &pipeline.fog;
    shading_ = &shading;
    switch (fog_->kind) {
    case FogKind::Off:
        return false;
    case FogKind::Vertex:
        uniform_ = v0.fog == v1.fog && v1.fog == v2.fog;
        if (uniform_) {
            uniformWeight_ = weightOf(v0.fog);
        } else {
            // Under perspective, fog times rhw is linear on screen while fog itself is not, so
            // weightAt divides by the interpolated rhw. Halfway between fog 1 at rhw 1 and fog 0
            // at rhw 0.25 that gives 0.5 / 0.625 = 0.8.
            const double q0 = shading.affine ? 1.0 : v0.rhw;
            const double q1 = shading.affine ? 1.0 : v1.rhw;
            const double q2 = shading.affine ? 1.0 : v2.rhw;
            factor_ = planes.make(v0.fog * q0, v1.fog * q1, v2.fog * q2);
        }
        return true;
    case FogKind::Table:
        if (fog_->eyeDepth) {
            uniform_ = shading.affine;
            uniformWeight_ = weightOf(fogFactor(*fog_, shading.constantW));
        } else {
            uniform_ = v0.z == v1.z && v1.z == v2.z;
            uniformWeight_ = weightOf(fogFactor(*fog_, v0.z));
            z_ = planes.make(v0.z, v1.z, v2.z);
        }
        return true;
    }
    return false;
}

std::uint32_t FogStage::applyUniform(std::uint32_t color) const {
    return mixFog(color, fog_->color, uniformWeight_);
}

int FogStage::weightAt(double x, double y) const {
    if (uniform_) {
        return uniformWeight_;
    }
    if (fog_->kind == FogKind::Vertex) {
        const double f = factor_.at(x, y);
        return weightOf(shading_->affine ? f : f / std::max(shading_->rhw.at(x, y), kMinRhw));
    }
    if (fog_->eyeDepth) {
        return weightOf(fogFactor(*fog_, 1.0 / std::max(shading_->rhw.at(x, y), kMinRhw)));
    }
    return weightOf(fogFactor(*fog_, z_.at(x, y)));
}

void FogStage::produce(int y, int x0, int count, std::uint32_t* out) const {
    inner_->produce(y, x0, count, out);
    const std::uint32_t fogColor = fog_->color;
    if (uniform_) {
        // At full weight mixFog returns its input, so the row can stay as the inner stage wrote
        // it.
        if (uniformWeight_ != kWeightOne) {
            for (int i = 0; i < count; ++i) {
                out[i] = mixFog(out[i], fogColor, uniformWeight_);
            }
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = mixFog(out[i], fogColor, weightAt(double(x0 + i), double(y)));
    }
}

} // namespace platform::d3d9
