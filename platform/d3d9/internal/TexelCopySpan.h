// The texel-aligned source: a one-texture triangle whose texel centres fall on pixel centres one
// to one at level 0 copies texel rows (through the channel lookup when the stages change them).
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/SpanSource.h"
#include "platform/d3d9/internal/TriangleShading.h"

namespace platform::d3d9 {

class TexelCopySpan final : public SpanSource {
public:
    // False unless the one sampled texture is aligned over the whole bounding box.
    bool setUp(const TriangleShading& shading, int minX, int minY, int maxX, int maxY);
    void produce(int y, int x0, int count, std::uint32_t* out) const override;

private:
    const TriangleShading* shading_ = nullptr;
    const TextureLevel* level_ = nullptr;
    DWORD addressU_ = D3DTADDRESS_WRAP;
    DWORD addressV_ = D3DTADDRESS_WRAP;
    int offsetX_ = 0;
    int offsetY_ = 0;
};

} // namespace platform::d3d9
