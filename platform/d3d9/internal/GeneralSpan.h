// The general source: every pixel's attributes from their planes, divided by 1/w where the
// triangle has perspective, every texture sampled with its own level of detail and the stages
// combined in full. Every fast source is checked against it. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/SpanSource.h"
#include "platform/d3d9/internal/TriangleShading.h"

namespace platform::d3d9 {

class GeneralSpan final : public SpanSource {
public:
    explicit GeneralSpan(const TriangleShading& shading) : shading_(shading) {}
    void produce(int y, int x0, int count, std::uint32_t* out) const override;

private:
    std::uint32_t shade(double x, double y) const;

    const TriangleShading& shading_;
};

} // namespace platform::d3d9
