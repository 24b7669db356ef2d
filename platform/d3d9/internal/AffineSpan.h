// The affine stepper: a one-texture triangle without perspective samples one level (or two with
// a constant trilinear weight) with one filter, its texel coordinates stepped along each row in
// 16.16 fixed point. Rows whose coordinates outgrow fixed point go to the general source.
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/GeneralSpan.h"
#include "platform/d3d9/internal/SpanSource.h"
#include "platform/d3d9/internal/TriangleShading.h"

#include <array>

namespace platform::d3d9 {

class AffineSpan final : public SpanSource {
public:
    explicit AffineSpan(const GeneralSpan& fallback) : fallback_(fallback) {}
    // False unless the triangle is affine with one sampled texture.
    bool setUp(const TriangleShading& shading);
    void produce(int y, int x0, int count, std::uint32_t* out) const override;

private:
    struct Level {
        const TextureLevel* level = nullptr;
        double width = 0, height = 0;
    };

    bool stepRow(int y, int x0, int count, std::uint32_t* out) const;

    const GeneralSpan& fallback_;
    const TriangleShading* shading_ = nullptr;
    bool clampU_ = false;
    bool clampV_ = false;
    bool linear_ = false;
    std::array<Level, 2> levels_{};
    int weight_ = 0; // of the second level, 0 to 255; 0 uses one level
};

} // namespace platform::d3d9
