// Texture samples of a run of pixels. The SSE2 groups repeat sampleTexture's float operations
// in the same order: floor as truncation corrected downwards (exact for the coordinates of a
// reduced u or v times a level edge, and for levels of detail limited to the chain), weights
// truncated as the scalar casts truncate, and the filter's vertical step in float, where it is
// exact.
#include "platform/d3d9/internal/RowSampler.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"
#include "platform/d3d9/internal/Simd.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace platform::d3d9 {

namespace {

#if GRUMBLEFERN_D3D9_USE_SSE2

constexpr int kGroup = 4;
// Shortest tail of a row worth a padded group; a shorter one costs less pixel by pixel.
constexpr int kMinPaddedTail = 2;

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

// addressTexel for four indices on edges whose last texel index is `last` (a power of two less
// one under WRAP).
__m128i addressFour(__m128i i, __m128i last, bool clamp) {
    if (!clamp) {
        return _mm_and_si128(i, last);
    }
    i = _mm_andnot_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()), i);
    const __m128i over = _mm_cmpgt_epi32(i, last);
    return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, i));
}

// reduceCoordinate for four coordinates where every one is finite and small enough for a
// truncation to int (floor is then the truncation corrected downwards); one by one otherwise.
// The difference is taken in float: it is exact in double, so float rounds it once, as the
// conversion of reduceCoordinate's double does.
__m128 reduceFour(const float* t, DWORD mode) {
    const __m128 x = _mm_loadu_ps(t);
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    if (_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(2147483648.0f))) != 0xF) {
        return _mm_setr_ps(reduceCoordinate(t[0], mode), reduceCoordinate(t[1], mode),
                           reduceCoordinate(t[2], mode), reduceCoordinate(t[3], mode));
    }
    if (mode == D3DTADDRESS_CLAMP) {
        return _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1.0f)), _mm_set1_ps(2.0f));
    }
    // Below 2^23 the truncation and the step down are exact in float; above, x is an integer.
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const __m128 above = _mm_and_ps(_mm_cmpgt_ps(truncated, x), _mm_set1_ps(1.0f));
    return _mm_sub_ps(x, _mm_sub_ps(truncated, above));
}

// The level each of four pixels reads, as the addressing and the filter need it.
struct LaneLevels {
    const std::uint32_t* texels[kGroup];
    __m128i rowLength;    // texels a row, below 2^15: a row's start is madd(y, rowLength)
    __m128 sizeU, sizeV;  // the edges as floats
    __m128i lastU, lastV; // the last texel index of each edge
};

LaneLevels laneLevels(const TextureImage& image, const int* level) {
    LaneLevels lanes;
    if (level[0] == level[1] && level[1] == level[2] && level[2] == level[3]) {
        // The common case: one level for the whole group.
        const TextureLevel& l = image.levels[std::size_t(level[0])];
        std::fill(std::begin(lanes.texels), std::end(lanes.texels), l.texels.data());
        lanes.rowLength = _mm_set1_epi32(int(l.width));
        lanes.sizeU = _mm_set1_ps(float(int(l.width)));
        lanes.sizeV = _mm_set1_ps(float(int(l.height)));
        lanes.lastU = _mm_set1_epi32(int(l.width) - 1);
        lanes.lastV = _mm_set1_epi32(int(l.height) - 1);
        return lanes;
    }
    alignas(16) float sizeU[kGroup], sizeV[kGroup];
    alignas(16) std::int32_t width[kGroup], lastU[kGroup], lastV[kGroup];
    for (int k = 0; k < kGroup; ++k) {
        const TextureLevel& l = image.levels[std::size_t(level[k])];
        lanes.texels[k] = l.texels.data();
        width[k] = int(l.width);
        sizeU[k] = float(int(l.width));
        sizeV[k] = float(int(l.height));
        lastU[k] = int(l.width) - 1;
        lastV[k] = int(l.height) - 1;
    }
    const auto load = [](const std::int32_t* from) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(from));
    };
    lanes.rowLength = load(width);
    lanes.sizeU = _mm_load_ps(sizeU);
    lanes.sizeV = _mm_load_ps(sizeV);
    lanes.lastU = load(lastU);
    lanes.lastV = load(lastV);
    return lanes;
}

// The levels and trilinear weights of four pixels.
struct GroupMips {
    alignas(16) std::int32_t first[kGroup];
    alignas(16) std::int32_t second[kGroup]; // first + 1 where the weight is not 0, else first
    alignas(16) std::int32_t weight[kGroup];
    bool blended = false; // some weight is not 0
};

// chooseMip for four levels of detail under a LINEAR mip filter on a chain of several levels,
// in the same float steps: a level of detail beyond the last level is first limited to it (the
// last level it chooses either way), so that every truncation fits an int.
void chooseFourLinearMips(const TextureImage& image, const float* lod, GroupMips& mips) {
    const int maxLevel = static_cast<int>(image.levels.size()) - 1;
    const __m128 detail = _mm_loadu_ps(lod);
    const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(detail, _mm_setzero_ps()));
    const __m128 limited = _mm_min_ps(detail, _mm_set1_ps(float(maxLevel)));
    const __m128i lowerIndex = _mm_cvttps_epi32(limited); // floor: positive lanes alone count
    const __m128 lower = _mm_cvtepi32_ps(lowerIndex);
    __m128i weight = _mm_cvttps_epi32(
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(limited, lower), _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f)));
    const __m128i last = _mm_set1_epi32(maxLevel);
    const __m128i atLast = _mm_cmpgt_epi32(lowerIndex, _mm_sub_epi32(last, _mm_set1_epi32(1)));
    const __m128i carry = _mm_cmpgt_epi32(weight, _mm_set1_epi32(255));
    __m128i level = _mm_sub_epi32(lowerIndex, carry); // a weight of 256 moves to the next level
    level = _mm_or_si128(_mm_and_si128(atLast, last), _mm_andnot_si128(atLast, level));
    weight = _mm_andnot_si128(_mm_or_si128(atLast, carry), weight);
    level = _mm_and_si128(positive, level);
    weight = _mm_and_si128(positive, weight);
    const __m128i blends = _mm_cmpgt_epi32(weight, _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(mips.first), level);
    _mm_store_si128(reinterpret_cast<__m128i*>(mips.second), _mm_sub_epi32(level, blends));
    _mm_store_si128(reinterpret_cast<__m128i*>(mips.weight), weight);
    mips.blended = _mm_movemask_epi8(blends) != 0;
}

void chooseFourMips(const StageSetup& stage, const TextureImage& image, const float* lod,
                    GroupMips& mips) {
    if (stage.mipFilter >= D3DTEXF_LINEAR && image.levels.size() > 1) {
        chooseFourLinearMips(image, lod, mips);
        return;
    }
    mips.blended = false;
    for (int k = 0; k < kGroup; ++k) {
        const MipChoice mip = chooseMip(stage, image, lod[k]);
        mips.first[k] = mip.level;
        mips.weight[k] = mip.weight;
        mips.second[k] = mip.weight != 0 ? mip.level + 1 : mip.level;
        mips.blended = mips.blended || mip.weight != 0;
    }
}

// Each channel of four 16-bit channel pairs of pixels p and p + 1 (lo) weighted by the 16-bit
// weights of those pixels: c0 · (256 - f) + c1 · f, below 2^16 and so exact.
__m128i weighRow(__m128i left, __m128i right, __m128i weightLeft, __m128i weightRight) {
    return _mm_add_epi16(_mm_mullo_epi16(left, weightLeft), _mm_mullo_epi16(right, weightRight));
}

// Lane k of a vector in all four lanes.
template <int k> __m128i laneOf(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(k, k, k, k));
}
template <int k> __m128 laneOf(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}

// filterFootprint's vertical step for one pixel's four channels, from its two weighed rows: in
// float, where every term stays below 2^24 and so is exact.
__m128i weighColumns(__m128 upper, __m128 lower, __m128 wUp, __m128 wDown) {
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(upper, wUp), _mm_mul_ps(lower, wDown)),
                                  _mm_set1_ps(32768.0f));
    return _mm_srli_epi32(_mm_cvttps_epi32(sum), 16);
}

// filterFootprint for four pixels at once: the horizontal sums in 16-bit lanes, the vertical
// step in float, where every term stays below 2^24 and so is exact.
__m128i filterFour(__m128i t00, __m128i t10, __m128i t01, __m128i t11, __m128i fx, __m128i fy) {
    const __m128i zero = _mm_setzero_si128();
    // Weights of pixels 0 and 1 (lo) and 2 and 3 (hi), each repeated over its four channels.
    const __m128i fx16 = _mm_packs_epi32(fx, fx);
    const __m128i pairs = _mm_unpacklo_epi16(fx16, fx16);
    const __m128i rightLo = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i rightHi = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i full = _mm_set1_epi16(256);
    const __m128i leftLo = _mm_sub_epi16(full, rightLo);
    const __m128i leftHi = _mm_sub_epi16(full, rightHi);
    const __m128i topLo =
        weighRow(_mm_unpacklo_epi8(t00, zero), _mm_unpacklo_epi8(t10, zero), leftLo, rightLo);
    const __m128i topHi =
        weighRow(_mm_unpackhi_epi8(t00, zero), _mm_unpackhi_epi8(t10, zero), leftHi, rightHi);
    const __m128i bottomLo =
        weighRow(_mm_unpacklo_epi8(t01, zero), _mm_unpacklo_epi8(t11, zero), leftLo, rightLo);
    const __m128i bottomHi =
        weighRow(_mm_unpackhi_epi8(t01, zero), _mm_unpackhi_epi8(t11, zero), leftHi, rightHi);
    const __m128 down = _mm_cvtepi32_ps(fy);
    const __m128 up = _mm_sub_ps(_mm_set1_ps(256.0f), down);
    const auto vertical = [&](__m128i top16, __m128i bottom16, bool high, __m128 wUp,
                              __m128 wDown) {
        const __m128i top =
            high ? _mm_unpackhi_epi16(top16, zero) : _mm_unpacklo_epi16(top16, zero);
        const __m128i bottom =
            high ? _mm_unpackhi_epi16(bottom16, zero) : _mm_unpacklo_epi16(bottom16, zero);
        return weighColumns(_mm_cvtepi32_ps(top), _mm_cvtepi32_ps(bottom), wUp, wDown);
    };
    const __m128i p0 = vertical(topLo, bottomLo, false, laneOf<0>(up), laneOf<0>(down));
    const __m128i p1 = vertical(topLo, bottomLo, true, laneOf<1>(up), laneOf<1>(down));
    const __m128i p2 = vertical(topHi, bottomHi, false, laneOf<2>(up), laneOf<2>(down));
    const __m128i p3 = vertical(topHi, bottomHi, true, laneOf<3>(up), laneOf<3>(down));
    return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
}

// filterFootprint for four pixels whose left and right texels lie side by side, the upper left
// one of pixel k at texels[k][top[k]] and the lower left at texels[k][bottom[k]]: each row of a
// footprint as one 64-bit load, its channel pairs weighted by madd as filterFootprint weighs
// them, the vertical step in float as there.
__m128i filterPairs(const std::uint32_t* const* texels, const std::int32_t* top,
                    const std::int32_t* bottom, __m128i fx, __m128i fy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsX =
        _mm_or_si128(_mm_slli_epi32(fx, 16), _mm_sub_epi32(_mm_set1_epi32(256), fx));
    const __m128 down = _mm_cvtepi32_ps(fy);
    const __m128 up = _mm_sub_ps(_mm_set1_ps(256.0f), down);
    // The channel pairs (left, right) of one footprint row as 16-bit lanes, one channel a lane.
    const auto pairs = [zero](const std::uint32_t* texels) {
        const __m128i both =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels)), zero);
        return _mm_unpacklo_epi16(both, _mm_unpackhi_epi64(both, both));
    };
    const auto pixel = [&](int k, __m128i wx, __m128 wUp, __m128 wDown) {
        const __m128 upper = _mm_cvtepi32_ps(_mm_madd_epi16(pairs(texels[k] + top[k]), wx));
        const __m128 lower = _mm_cvtepi32_ps(_mm_madd_epi16(pairs(texels[k] + bottom[k]), wx));
        return weighColumns(upper, lower, wUp, wDown);
    };
    const __m128i p0 = pixel(0, laneOf<0>(weightsX), laneOf<0>(up), laneOf<0>(down));
    const __m128i p1 = pixel(1, laneOf<1>(weightsX), laneOf<1>(up), laneOf<1>(down));
    const __m128i p2 = pixel(2, laneOf<2>(weightsX), laneOf<2>(up), laneOf<2>(down));
    const __m128i p3 = pixel(3, laneOf<3>(weightsX), laneOf<3>(up), laneOf<3>(down));
    return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
}

// Bilinear samples for four reduced coordinates, each pixel from its own level.
__m128i bilinearFour(const StageSetup& stage, const LaneLevels& lanes, __m128 u, __m128 v) {
    __m128i ix, fx, iy, fy;
    splitFour(_mm_sub_ps(_mm_mul_ps(u, lanes.sizeU), _mm_set1_ps(0.5f)), ix, fx);
    splitFour(_mm_sub_ps(_mm_mul_ps(v, lanes.sizeV), _mm_set1_ps(0.5f)), iy, fy);
    const bool clampU = stage.addressU == D3DTADDRESS_CLAMP;
    const bool clampV = stage.addressV == D3DTADDRESS_CLAMP;
    const __m128i one = _mm_set1_epi32(1);
    const __m128i left = addressFour(ix, lanes.lastU, clampU);
    const __m128i right = addressFour(_mm_add_epi32(ix, one), lanes.lastU, clampU);
    // Row starts: indices and row lengths below 2^15 multiply exactly in madd's 16-bit halves.
    const __m128i rowTop = _mm_madd_epi16(addressFour(iy, lanes.lastV, clampV), lanes.rowLength);
    const __m128i rowBottom =
        _mm_madd_epi16(addressFour(_mm_add_epi32(iy, one), lanes.lastV, clampV), lanes.rowLength);
    const auto store = [](std::int32_t* to, __m128i value) {
        _mm_store_si128(reinterpret_cast<__m128i*>(to), value);
    };
    alignas(16) std::int32_t i00[kGroup], i01[kGroup];
    store(i00, _mm_add_epi32(rowTop, left));
    store(i01, _mm_add_epi32(rowBottom, left));
    const bool sideBySide =
        _mm_movemask_epi8(_mm_cmpeq_epi32(right, _mm_add_epi32(left, one))) == 0xFFFF;
    if (sideBySide) {
        // Every footprint's right texels follow its left ones: not at a wrapped or clamped edge.
        return filterPairs(lanes.texels, i00, i01, fx, fy);
    }
    alignas(16) std::int32_t i10[kGroup], i11[kGroup];
    store(i10, _mm_add_epi32(rowTop, right));
    store(i11, _mm_add_epi32(rowBottom, right));
    alignas(16) std::uint32_t t00[kGroup], t10[kGroup], t01[kGroup], t11[kGroup];
    for (int k = 0; k < kGroup; ++k) {
        t00[k] = lanes.texels[k][i00[k]];
        t10[k] = lanes.texels[k][i10[k]];
        t01[k] = lanes.texels[k][i01[k]];
        t11[k] = lanes.texels[k][i11[k]];
    }
    const auto load = [](const std::uint32_t* t) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
    };
    return filterFour(load(t00), load(t10), load(t01), load(t11), fx, fy);
}

// lerpPacked of four pixels, its 32-bit steps in 16-bit lanes: every product and sum of a lane
// stays below 2^16, so no lane carries into the next, as none carries in lerpPacked.
__m128i lerpFour(__m128i a, __m128i b, __m128i weight) {
    const __m128i f = _mm_or_si128(weight, _mm_slli_epi32(weight, 16));
    const __m128i g = _mm_sub_epi16(_mm_set1_epi16(256), f);
    const __m128i low = _mm_set1_epi32(0x00FF00FF);
    const __m128i round = _mm_set1_epi16(0x80);
    const auto mix = [&](__m128i x, __m128i y) {
        return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, g), _mm_mullo_epi16(y, f)), round);
    };
    const __m128i rb =
        _mm_and_si128(_mm_srli_epi16(mix(_mm_and_si128(a, low), _mm_and_si128(b, low)), 8), low);
    const __m128i ag = _mm_andnot_si128(low, mix(_mm_and_si128(_mm_srli_epi32(a, 8), low),
                                                 _mm_and_si128(_mm_srli_epi32(b, 8), low)));
    return _mm_or_si128(rb, ag);
}

// Samples one group of four pixels, each with its own levels. A pixel that reads one level
// reads it again as its second, which its weight of 0 then drops.
void sampleGroup(const StageSetup& stage, const TextureImage& image, const float* u, const float* v,
                 const float* lod, std::uint32_t* out) {
    GroupMips mips;
    chooseFourMips(stage, image, lod, mips);
    const __m128 uu = reduceFour(u, stage.addressU);
    const __m128 vv = reduceFour(v, stage.addressV);
    const __m128i near = bilinearFour(stage, laneLevels(image, mips.first), uu, vv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), near);
    if (mips.blended) {
        const __m128i next = bilinearFour(stage, laneLevels(image, mips.second), uu, vv);
        const __m128i weight = _mm_load_si128(reinterpret_cast<const __m128i*>(mips.weight));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lerpFour(near, next, weight));
    }
}

// The last pixels of a row as a group whose missing pixels repeat the last one: every lane is
// sampled on its own, so the repeated lanes change nothing but are dropped.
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
    sampleGroup(stage, image, tu, tv, tlod, group);
    std::copy(group, group + count, out);
}

#endif

} // namespace

void sampleRow(const StageSetup& stage, const TextureImage& image, const float* u, const float* v,
               const float* lod, int count, std::uint32_t* out) {
    int i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    if (groupsApply(stage, image)) {
        for (; i + kGroup <= count; i += kGroup) {
            sampleGroup(stage, image, u + i, v + i, lod + i, out + i);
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
