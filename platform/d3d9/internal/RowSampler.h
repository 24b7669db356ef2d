// Texture samples of a run of pixels of one stage, each exactly sampleTexture's. With bilinear
// filters, groups of four pixels are reduced, split, addressed and filtered in SSE2, each pixel
// on its own levels (a run's last two or three pixels as a group padded with copies of its last
// pixel); other pixels, and every pixel of the scalar build, go through sampleTexture. Private to
// platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Pipeline.h"

#include <cstdint>

namespace platform::d3d9 {

// out[i] = sampleTexture(stage, image, u[i], v[i], lod[i]) for `count` pixels.
void sampleRow(const StageSetup& stage, const TextureImage& image, const float* u, const float* v,
               const float* lod, int count, std::uint32_t* out);

} // namespace platform::d3d9
