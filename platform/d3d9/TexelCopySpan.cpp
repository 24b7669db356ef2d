// Texel-aligned copies: the 8-bit filter weights round every sample to exactly one texel, so the
// row is a copy.
#include "platform/d3d9/internal/TexelCopySpan.h"

#include "platform/d3d9/internal/Sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {

namespace {

// A copy is taken only when every sample lies this close to a texel centre; the 8-bit filter
// weights then round to exactly that texel.
constexpr double kAlignmentTolerance = 1.0 / 1024.0;

// Whether the texel coordinate of pixel (x, y), sx · x + sy · y + c, is x + offset (or y +
// offset) within the tolerance over the whole bounding box.
bool alignedOffset(const Plane& p, double size, double stepX, double stepY, double maxAbsX,
                   double maxAbsY, int& offset) {
    const double sx = p.a * size;
    const double sy = p.b * size;
    const double c = p.c * size - 0.5;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(c) || std::abs(c) > 1e6) {
        return false;
    }
    const double rounded = std::nearbyint(c);
    const double error =
        std::abs(sx - stepX) * maxAbsX + std::abs(sy - stepY) * maxAbsY + std::abs(c - rounded);
    offset = static_cast<int>(rounded);
    return error < kAlignmentTolerance;
}

} // namespace

bool TexelCopySpan::setUp(const TriangleShading& shading, int minX, int minY, int maxX, int maxY) {
    if (!shading.singleTexture || !shading.affine) {
        return false;
    }
    const SampledStage& sampled = shading.sampled[0];
    const StageSetup& stage = shading.pipeline->stages[sampled.stage];
    const bool levelZero = !(sampled.lod > 0.0f) || sampled.image->levels.size() == 1 ||
                           stage.mipFilter == D3DTEXF_NONE;
    if (!levelZero) {
        return false;
    }
    shading_ = &shading;
    level_ = &sampled.image->levels[0];
    addressU_ = stage.addressU;
    addressV_ = stage.addressV;
    const double maxAbsX = std::max(std::abs(minX), std::abs(maxX));
    const double maxAbsY = std::max(std::abs(minY), std::abs(maxY));
    return alignedOffset(sampled.u, level_->width, 1.0, 0.0, maxAbsX, maxAbsY, offsetX_) &&
           alignedOffset(sampled.v, level_->height, 0.0, 1.0, maxAbsX, maxAbsY, offsetY_);
}

void TexelCopySpan::produce(int y, int x0, int count, std::uint32_t* out) const {
    const ChannelLookup& lookup = shading_->lookup;
    const int w = static_cast<int>(level_->width);
    const int h = static_cast<int>(level_->height);
    const int ty = addressTexel(y + offsetY_, h, addressV_);
    const std::uint32_t* texRow = level_->texels.data() + std::size_t(ty) * level_->width;
    const int tx0 = x0 + offsetX_;
    if (tx0 >= 0 && tx0 + count <= w) {
        std::memcpy(out, texRow + tx0, std::size_t(count) * sizeof(std::uint32_t));
    } else {
        for (int i = 0; i < count; ++i) {
            out[i] = texRow[addressTexel(tx0 + i, w, addressU_)];
        }
    }
    lookup.applyRow(out, count);
}

} // namespace platform::d3d9
