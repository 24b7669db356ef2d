// The depth test and write of one triangle's rows.
#include "platform/d3d9/internal/DepthStage.h"

#include "platform/d3d9/internal/PixelOps.h"

#include <algorithm>

namespace platform::d3d9 {

namespace {

// NEVER and ALWAYS are left out because setUp deals with them itself; a value outside the
// enumeration also gives false and is then treated like ALWAYS.
bool knownComparison(DWORD func) {
    return func == D3DCMP_LESS || func == D3DCMP_EQUAL || func == D3DCMP_LESSEQUAL ||
           func == D3DCMP_GREATER || func == D3DCMP_NOTEQUAL || func == D3DCMP_GREATEREQUAL;
}

} // namespace

// Picks the mode that run() follows for each row of this triangle. False means that no pixel can
// pass, so there is nothing to draw.
bool DepthStage::setUp(const RenderTarget& target, const PixelPipeline& pipeline,
                       const TriangleShading& shading, const RasterVertex& v0,
                       const RasterVertex& v1, const RasterVertex& v2, const PlaneBuilder& planes) {
    // With the test off, depth is not written either, whatever depthWrite says.
    if (!pipeline.depthTest || target.depth == nullptr) {
        mode_ = Mode::None;
        return true;
    }
    width_ = target.width;
    func_ = pipeline.depthFunc;
    write_ = pipeline.depthWrite;
    wBuffer_ = pipeline.wBuffer;
    rhw_ = shading.rhw;
    if (wBuffer_) {
        constant_ = shading.affine;
        if (constant_) {
            // w / (1 + w) squeezes any positive w into 0 to 1 and keeps its order: w = 1 gives
            // 0.5, w = 3 gives 0.75.
            constantDepth_ = quantizeDepth(shading.constantW / (1.0 + shading.constantW));
        }
    } else {
        constant_ = v0.z == v1.z && v1.z == v2.z;
        if (constant_) {
            constantDepth_ = quantizeDepth(v0.z);
        } else {
            z_ = planes.make(v0.z, v1.z, v2.z);
        }
    }
    if (func_ == D3DCMP_NEVER) {
        return false;
    }
    const bool always = func_ == D3DCMP_ALWAYS || !knownComparison(func_);
    // A constant depth at the end of the range passes against whatever is stored, so the
    // comparison can be skipped, though a write is still due.
    const bool passesAnyStored =
        constant_ && ((func_ == D3DCMP_LESSEQUAL && constantDepth_ == 0) ||
                      (func_ == D3DCMP_GREATEREQUAL && constantDepth_ == kDepthMax));
    const bool skipsReads = (always || passesAnyStored) && !pipeline.generalPathOnly;
    mode_ = skipsReads ? Mode::AlwaysPasses : Mode::PerPixel;
    // The one case left out, AlwaysPasses without writes, returns from run() before values_ is
    // used.
    if (mode_ == Mode::PerPixel || write_) {
        values_ = target.depth->data();
    }
    return true;
}

std::uint32_t DepthStage::depthAt(double x, double y) const {
    if (constant_) {
        return constantDepth_;
    }
    if (wBuffer_) {
        // The lower bound keeps the division finite where the interpolated rhw falls to zero or
        // below.
        const double w = 1.0 / std::max(rhw_.at(x, y), kMinRhw);
        return quantizeDepth(w / (1.0 + w));
    }
    return quantizeDepth(z_.at(x, y));
}

// Null means that the whole run passes and `pass` was not filled in; otherwise `pass` holds one
// flag per pixel and `any` tells whether at least one is set.
const std::uint8_t* DepthStage::run(int y, int x0, int count, std::uint8_t* pass, bool& any) const {
    any = true;
    if (mode_ == Mode::None || (mode_ == Mode::AlwaysPasses && !write_)) {
        return nullptr;
    }
    std::uint32_t* row = values_ + std::size_t(y) * width_ + std::size_t(x0);
    const double py = double(y);
    // The depth of most triangles comes from their z plane: without depthAt's choice per pixel.
    if (!constant_ && !wBuffer_) {
        return runRow(row, count, pass, any,
                      [&](int i) { return quantizeDepth(z_.at(double(x0 + i), py)); });
    }
    return runRow(row, count, pass, any, [&](int i) { return depthAt(double(x0 + i), py); });
}

template <typename DepthOf>
const std::uint8_t* DepthStage::runRow(std::uint32_t* row, int count, std::uint8_t* pass, bool& any,
                                       DepthOf depthOf) const {
    if (mode_ == Mode::AlwaysPasses) {
        for (int i = 0; i < count; ++i) {
            // Depth sits in the upper 24 bits and the stencil in the low 8, which are kept: depth
            // 1 over stencil 0x7F stores 0x0000017F.
            row[i] = (depthOf(i) << 8) | (row[i] & 0xFFu);
        }
        return nullptr;
    }
    any = false;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t incoming = depthOf(i);
        const bool passes = depthPasses(func_, incoming, row[i] >> 8);
        pass[i] = passes;
        any = any || passes;
        if (passes && write_) {
            row[i] = (incoming << 8) | (row[i] & 0xFFu);
        }
    }
    return pass;
}

} // namespace platform::d3d9
