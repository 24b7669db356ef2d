// The depth stage of one triangle: the depth of each pixel from its plane (or one value for the
// whole triangle), the comparison with the stored depth and the depth write. A triangle whose
// depth passes every comparison skips the reads. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Pipeline.h"
#include "platform/d3d9/internal/TriangleShading.h"

#include <cstdint>

namespace platform::d3d9 {

class DepthStage {
public:
    // False when no pixel of the triangle can pass (D3DCMP_NEVER).
    bool setUp(const RenderTarget& target, const PixelPipeline& pipeline,
               const TriangleShading& shading, const RasterVertex& v0, const RasterVertex& v1,
               const RasterVertex& v2, const PlaneBuilder& planes);

    // Tests and writes `count` pixels of row y from x0. Returns null when every pixel passes;
    // otherwise `pass` filled with the verdicts. `any` tells whether at least one passed.
    const std::uint8_t* run(int y, int x0, int count, std::uint8_t* pass, bool& any) const;

private:
    enum class Mode { None, AlwaysPasses, PerPixel };

    std::uint32_t depthAt(double x, double y) const;
    // run's tests and writes with depthOf(i) the depth of the row's pixel i.
    template <typename DepthOf>
    const std::uint8_t* runRow(std::uint32_t* row, int count, std::uint8_t* pass, bool& any,
                               DepthOf depthOf) const;

    Mode mode_ = Mode::None;
    DWORD func_ = D3DCMP_ALWAYS;
    bool wBuffer_ = false;
    bool write_ = false;
    bool constant_ = false;
    std::uint32_t constantDepth_ = 0;
    Plane z_;
    Plane rhw_;
    std::uint32_t* values_ = nullptr; // set only when the triangle reads or writes depth
    unsigned width_ = 0;
};

} // namespace platform::d3d9
