// Row kernels of the affine stepper: bilinear samples of one mip level for a run of pixels whose
// texel coordinates step evenly in 16.16 fixed point, and the blend of two such rows by a
// constant trilinear weight. AVX2 eight pixels at a time where the processor has it, SSE2 four
// at a time, or portable scalar code (Simd.h); all give exactly the pixels of
// lerpPacked. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/TextureImage.h"

#include <cstdint>

namespace platform::d3d9 {

// Texel coordinates of the first pixel and their steps per pixel, 16 fraction bits, with the
// half texel of the filter and the weight rounding already added (see AffineSpan).
struct FixedSteps {
    std::int64_t u = 0, v = 0, du = 0, dv = 0;
};

// `count` bilinear samples of `level` along `at`. Every 2×2 footprint must lie inside the level.
void bilinearRow(const TextureLevel& level, FixedSteps at, int count, std::uint32_t* out);

// Whether bilinearRow may use its AVX2 kernel, where the processor has AVX2 (it does by default);
// returns whether it now does. The kernels give the same pixels: tests run both.
bool useWideFilterRows(bool enable);

// row[i] = lerpPacked(row[i], other[i], weight) for `count` pixels.
void lerpRow(std::uint32_t* row, const std::uint32_t* other, std::uint32_t weight, int count);

} // namespace platform::d3d9
