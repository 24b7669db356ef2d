// Texture samples of a run of pixels. The SSE2 groups repeat sampleTexture's float operations
// in the same order: floor as truncation corrected downwards (exact for the coordinates of a
// reduced u or v times a level edge), weights truncated as the scalar casts truncate.
#include "platform/d3d9/internal/RowSampler.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"
#include "platform/d3d9/internal/Simd.h"

#include <algorithm>
#include <array>

namespace platform::d3d9 {

namespace {

#if GRUMBLEFERN_D3D9_USE_SSE2

constexpr int kGroup = 4;
// Shortest tail of a row worth a padded group; a shorter one costs less pixel by pixel.
constexpr int kMinPaddedTail = 3;

// Whether every pixel of a stage may take the vector groups: bilinear for both filters, and
// under WRAP levels whose edges are powers of two (wrapped by a mask). The image notes the shape
// of its levels when it is analysed, so a row does not walk them.
bool groupsApply(const StageSetup& stage, const TextureImage& image) {
    if (stage.minFilter < D3DTEXF_LINEAR || stage.magFilter < D3DTEXF_LINEAR) {
        return false;
    }
    const bool wrapU = stage.addressU != D3DTADDRESS_CLAMP;
    const bool wrapV = stage.addressV != D3DTADDRESS_CLAMP;
    return image.smallEdges && (!wrapU || image.powerOfTwoWidths) &&
           (!wrapV || image.powerOfTwoHeights);
}

// Lower texel index and 8-bit weight of the upper for four texel-space coordinates t, as
// splitCoordinate: a weight that rounds up to 256 moves to the next texel with weight 0.
void splitFour(__m128 t, __m128i& index, __m128i& weight) {
    const __m128i truncated = _mm_cvttps_epi32(t);
    const __m128 back = _mm_cvtepi32_ps(truncated);
    const __m128 above = _mm_cmpgt_ps(back, t); // negative t with a fraction: one less
    index = _mm_add_epi32(truncated, _mm_castps_si128(above));
    const __m128 lower = _mm_sub_ps(back, _mm_and_ps(above, _mm_set1_ps(1.0f)));
    weight = _mm_cvttps_epi32(
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(t, lower), _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f)));
    const __m128i carry = _mm_cmpgt_epi32(weight, _mm_set1_epi32(255));
    index = _mm_sub_epi32(index, carry);
    weight = _mm_andnot_si128(carry, weight);
}

// addressTexel for four indices on an edge of `size` texels.
__m128i addressFour(__m128i i, int size, bool clamp) {
    if (!clamp) {
        return _mm_and_si128(i, _mm_set1_epi32(size - 1));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i last = _mm_set1_epi32(size - 1);
    i = _mm_andnot_si128(_mm_cmplt_epi32(i, zero), i);
    const __m128i over = _mm_cmpgt_epi32(i, last);
    return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, i));
}

// Bilinear samples of one level for four reduced coordinates.
void bilinearFour(const StageSetup& stage, const TextureLevel& level, __m128 u, __m128 v,
                  std::uint32_t* out) {
    const int w = static_cast<int>(level.width);
    const int h = static_cast<int>(level.height);
    __m128i ix, fx, iy, fy;
    splitFour(_mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(float(w))), _mm_set1_ps(0.5f)), ix, fx);
    splitFour(_mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(float(h))), _mm_set1_ps(0.5f)), iy, fy);
    const bool clampU = stage.addressU == D3DTADDRESS_CLAMP;
    const bool clampV = stage.addressV == D3DTADDRESS_CLAMP;
    const __m128i one = _mm_set1_epi32(1);
    alignas(16) std::int32_t x0[kGroup], x1[kGroup], y0[kGroup], y1[kGroup], wx[kGroup], wy[kGroup];
    _mm_store_si128(reinterpret_cast<__m128i*>(x0), addressFour(ix, w, clampU));
    _mm_store_si128(reinterpret_cast<__m128i*>(x1), addressFour(_mm_add_epi32(ix, one), w, clampU));
    _mm_store_si128(reinterpret_cast<__m128i*>(y0), addressFour(iy, h, clampV));
    _mm_store_si128(reinterpret_cast<__m128i*>(y1), addressFour(_mm_add_epi32(iy, one), h, clampV));
    _mm_store_si128(reinterpret_cast<__m128i*>(wx), fx);
    _mm_store_si128(reinterpret_cast<__m128i*>(wy), fy);
    const std::uint32_t* texels = level.texels.data();
    for (int k = 0; k < kGroup; ++k) {
        const std::uint32_t* row0 = texels + std::size_t(y0[k]) * level.width;
        const std::uint32_t* row1 = texels + std::size_t(y1[k]) * level.width;
        out[k] = filterFootprint(row0[x0[k]], row0[x1[k]], row1[x0[k]], row1[x1[k]], wx[k], wy[k]);
    }
}

// Samples one group of four pixels; false when they do not read the same levels.
bool sampleGroup(const StageSetup& stage, const TextureImage& image, const float* u, const float* v,
                 const float* lod, std::uint32_t* out) {
    MipChoice mip[kGroup];
    bool blended = false;
    for (int k = 0; k < kGroup; ++k) {
        mip[k] = chooseMip(stage, image, lod[k]);
        if (mip[k].level != mip[0].level) {
            return false;
        }
        blended = blended || mip[k].weight != 0;
    }
    alignas(16) float ru[kGroup], rv[kGroup];
    for (int k = 0; k < kGroup; ++k) {
        ru[k] = reduceCoordinate(u[k], stage.addressU);
        rv[k] = reduceCoordinate(v[k], stage.addressV);
    }
    const __m128 uu = _mm_load_ps(ru);
    const __m128 vv = _mm_load_ps(rv);
    const std::size_t first = std::size_t(mip[0].level);
    bilinearFour(stage, image.levels[first], uu, vv, out);
    if (blended) {
        std::uint32_t next[kGroup];
        bilinearFour(stage, image.levels[first + 1], uu, vv, next);
        for (int k = 0; k < kGroup; ++k) {
            out[k] = lerpPacked(out[k], next[k], std::uint32_t(mip[k].weight));
        }
    }
    return true;
}

// One group, or its four pixels one by one when they read different levels.
void sampleGroupOrEach(const StageSetup& stage, const TextureImage& image, const float* u,
                       const float* v, const float* lod, std::uint32_t* out) {
    if (!sampleGroup(stage, image, u, v, lod, out)) {
        for (int k = 0; k < kGroup; ++k) {
            out[k] = sampleTexture(stage, image, u[k], v[k], lod[k]);
        }
    }
}

// The last pixels of a row as a group whose missing pixels repeat the last one:
// every lane is sampled on its own, so the repeated lanes change nothing but are dropped.
void sampleTail(const StageSetup& stage, const TextureImage& image, const float* u, const float* v,
                const float* lod, int count, std::uint32_t* out) {
    float tu[kGroup], tv[kGroup], tlod[kGroup];
    for (int k = 0; k < kGroup; ++k) {
        const int from = std::min(k, count - 1);
        tu[k] = u[from];
        tv[k] = v[from];
        tlod[k] = lod[from];
    }
    std::uint32_t group[kGroup];
    if (sampleGroup(stage, image, tu, tv, tlod, group)) {
        std::copy(group, group + count, out);
        return;
    }
    for (int k = 0; k < count; ++k) {
        out[k] = sampleTexture(stage, image, u[k], v[k], lod[k]);
    }
}

#endif

} // namespace

void sampleRow(const StageSetup& stage, const TextureImage& image, const float* u, const float* v,
               const float* lod, int count, std::uint32_t* out) {
    int i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    if (groupsApply(stage, image)) {
        for (; i + kGroup <= count; i += kGroup) {
            sampleGroupOrEach(stage, image, u + i, v + i, lod + i, out + i);
        }
        if (count - i >= kMinPaddedTail) {
            sampleTail(stage, image, u + i, v + i, lod + i, count - i, out + i);
            return;
        }
    }
#endif
    for (; i < count; ++i) {
        out[i] = sampleTexture(stage, image, u[i], v[i], lod[i]);
    }
}

} // namespace platform::d3d9
