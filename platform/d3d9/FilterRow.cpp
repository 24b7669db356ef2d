// The affine stepper's row kernels. The SSE2 kernel filters four pixels at once in 16-bit lanes:
// a · (256 - f) + b · f + 128 never exceeds 65408, so the lanes hold lerpPacked's sums exactly.
#include "platform/d3d9/internal/FilterRow.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Simd.h"

#include <cstdlib>

#if GRUMBLEFERN_D3D9_USE_SSE2 && defined(__x86_64__) && defined(__GNUC__)
// An AVX2 kernel compiled for that instruction set alone and chosen at run time.
#define GRUMBLEFERN_D3D9_AVX2_ROWS 1
#include <immintrin.h>
#else
#define GRUMBLEFERN_D3D9_AVX2_ROWS 0
#endif

namespace platform::d3d9 {

namespace {

void bilinearScalar(const TextureLevel& level, FixedSteps& at, int count, std::uint32_t* out) {
    const std::uint32_t* texels = level.texels.data();
    for (int p = 0; p < count; ++p) {
        const std::uint32_t* row0 =
            texels + std::size_t(at.v >> 16) * level.width + std::size_t(at.u >> 16);
        const std::uint32_t* row1 = row0 + level.width;
        const std::uint32_t fx = std::uint32_t(at.u >> 8) & 0xFFu;
        const std::uint32_t fy = std::uint32_t(at.v >> 8) & 0xFFu;
        out[p] = lerpPacked(lerpPacked(row0[0], row0[1], fx), lerpPacked(row1[0], row1[1], fx), fy);
        at.u += at.du;
        at.v += at.dv;
    }
}

#if GRUMBLEFERN_D3D9_USE_SSE2

// Largest level edge whose texel indices and fixed-point coordinates fit the 16-bit and 32-bit
// lanes of the vector kernel.
constexpr unsigned kMaxVectorEdge = 32767;
constexpr std::int64_t kMaxVectorStep = std::int64_t(1) << 28; // four steps fit 31 bits

// Weights of four pixels (one per 32-bit lane) spread over the four 16-bit channel lanes of
// each pixel: pixels 0 and 1 in `low`, 2 and 3 in `high`.
void spreadWeights(__m128i weights, __m128i& low, __m128i& high) {
    const __m128i packed = _mm_packs_epi32(weights, weights);   // w0 w1 w2 w3 w0 w1 w2 w3
    const __m128i doubled = _mm_unpacklo_epi16(packed, packed); // w0 w0 w1 w1 w2 w2 w3 w3
    low = _mm_unpacklo_epi32(doubled, doubled);
    high = _mm_unpackhi_epi32(doubled, doubled);
}

// (a · (256 - f) + b · f + 128) >> 8 in 16-bit lanes, as a · 256 + (b - a) · f + 128: the
// terms wrap modulo 65536 but their sum, at most 65408, does not, so one multiply suffices.
__m128i lerp16(__m128i a, __m128i b, __m128i f) {
    const __m128i scaled = _mm_slli_epi16(a, 8);
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(scaled, _mm_mullo_epi16(_mm_sub_epi16(b, a), f)), _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
}

// Horizontal filter of one texel row for four pixels: `pairs01` holds the left and right texels
// of pixels 0 and 1, `pairs23` of pixels 2 and 3.
void filterPairs(__m128i pairs01, __m128i pairs23, __m128i fxLow, __m128i fxHigh, __m128i& low,
                 __m128i& high) {
    const __m128 p01 = _mm_castsi128_ps(pairs01);
    const __m128 p23 = _mm_castsi128_ps(pairs23);
    const __m128i left = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i right = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i zero = _mm_setzero_si128();
    low = lerp16(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(right, zero), fxLow);
    high = lerp16(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(right, zero), fxHigh);
}

__m128i loadPair(const std::uint32_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The pixels the vector kernel filtered; the caller finishes the rest.
int bilinearVector(const TextureLevel& level, FixedSteps& at, int count, std::uint32_t* out) {
    if (level.width > kMaxVectorEdge || level.height > kMaxVectorEdge ||
        std::llabs(at.du) >= kMaxVectorStep || std::llabs(at.dv) >= kMaxVectorStep) {
        return 0;
    }
    const std::uint32_t* texels = level.texels.data();
    const std::size_t width = level.width;
    // Inside the level every coordinate of the row lies in [0, edge · 65536): 32-bit lanes.
    __m128i u = _mm_add_epi32(_mm_set1_epi32(int(at.u)),
                              _mm_set_epi32(int(3 * at.du), int(2 * at.du), int(at.du), 0));
    __m128i v = _mm_add_epi32(_mm_set1_epi32(int(at.v)),
                              _mm_set_epi32(int(3 * at.dv), int(2 * at.dv), int(at.dv), 0));
    const __m128i stepU = _mm_set1_epi32(int(4 * at.du));
    const __m128i stepV = _mm_set1_epi32(int(4 * at.dv));
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    // (x, y) as 16-bit pairs times (1, width): the texel index y · width + x in one multiply-add.
    const __m128i rowStride = _mm_set1_epi32(int(width << 16 | 1u));
    int p = 0;
    for (; p + 4 <= count; p += 4) {
        const __m128i xy =
            _mm_or_si128(_mm_srli_epi32(u, 16), _mm_slli_epi32(_mm_srli_epi32(v, 16), 16));
        alignas(16) std::int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_madd_epi16(xy, rowStride));
        __m128i fxLow, fxHigh, fyLow, fyHigh;
        spreadWeights(_mm_and_si128(_mm_srli_epi32(u, 8), byteMask), fxLow, fxHigh);
        spreadWeights(_mm_and_si128(_mm_srli_epi32(v, 8), byteMask), fyLow, fyHigh);
        const std::uint32_t* t0 = texels + index[0];
        const std::uint32_t* t1 = texels + index[1];
        const std::uint32_t* t2 = texels + index[2];
        const std::uint32_t* t3 = texels + index[3];
        __m128i topLow, topHigh, bottomLow, bottomHigh;
        filterPairs(_mm_unpacklo_epi64(loadPair(t0), loadPair(t1)),
                    _mm_unpacklo_epi64(loadPair(t2), loadPair(t3)), fxLow, fxHigh, topLow, topHigh);
        filterPairs(_mm_unpacklo_epi64(loadPair(t0 + width), loadPair(t1 + width)),
                    _mm_unpacklo_epi64(loadPair(t2 + width), loadPair(t3 + width)), fxLow, fxHigh,
                    bottomLow, bottomHigh);
        const __m128i low = lerp16(topLow, bottomLow, fyLow);
        const __m128i high = lerp16(topHigh, bottomHigh, fyHigh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm_packus_epi16(low, high));
        u = _mm_add_epi32(u, stepU);
        v = _mm_add_epi32(v, stepV);
    }
    at.u += at.du * p;
    at.v += at.dv * p;
    return p;
}

#endif

#if GRUMBLEFERN_D3D9_AVX2_ROWS

constexpr std::int64_t kMaxWideStep = std::int64_t(1) << 28; // eight steps fit 31 bits

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool wideRows = cpuHasAvx2();

// The SSE2 kernel's steps eight pixels at a time. Each 128-bit half of a register works as the
// SSE2 kernel's register does; the texel pairs are gathered for pixels (0, 1, 4, 5) and
// (2, 3, 6, 7), so that splitting them into left and right texels puts pixels 0 to 3 in the low
// half and 4 to 7 in the high half, in order.
__attribute__((target("avx2"))) __m256i lerp16Wide(__m256i a, __m256i b, __m256i f) {
    const __m256i scaled = _mm256_slli_epi16(a, 8);
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(scaled, _mm256_mullo_epi16(_mm256_sub_epi16(b, a), f)),
                         _mm256_set1_epi16(128));
    return _mm256_srli_epi16(sum, 8);
}

__attribute__((target("avx2"))) void spreadWeightsWide(__m256i weights, __m256i& low,
                                                       __m256i& high) {
    const __m256i packed = _mm256_packs_epi32(weights, weights);
    const __m256i doubled = _mm256_unpacklo_epi16(packed, packed);
    low = _mm256_unpacklo_epi32(doubled, doubled);
    high = _mm256_unpackhi_epi32(doubled, doubled);
}

__attribute__((target("avx2"))) void filterPairsWide(__m256i pairsA, __m256i pairsB, __m256i fxLow,
                                                     __m256i fxHigh, __m256i& low, __m256i& high) {
    const __m256 a = _mm256_castsi256_ps(pairsA);
    const __m256 b = _mm256_castsi256_ps(pairsB);
    const __m256i left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i zero = _mm256_setzero_si256();
    low = lerp16Wide(_mm256_unpacklo_epi8(left, zero), _mm256_unpacklo_epi8(right, zero), fxLow);
    high = lerp16Wide(_mm256_unpackhi_epi8(left, zero), _mm256_unpackhi_epi8(right, zero), fxHigh);
}

// The texel pairs at index[first], index[first + 1] in the low half and index[first + 4],
// index[first + 5] in the high half.
inline __attribute__((target("avx2"), always_inline)) __m256i
pairsWide(const std::uint32_t* base, const std::int32_t* index, int first) {
    const __m128i low =
        _mm_unpacklo_epi64(loadPair(base + index[first]), loadPair(base + index[first + 1]));
    const __m128i high =
        _mm_unpacklo_epi64(loadPair(base + index[first + 4]), loadPair(base + index[first + 5]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) int bilinearWide(const TextureLevel& level, FixedSteps& at,
                                                 int count, std::uint32_t* out) {
    if (level.width > kMaxVectorEdge || level.height > kMaxVectorEdge ||
        std::llabs(at.du) >= kMaxWideStep || std::llabs(at.dv) >= kMaxWideStep) {
        return 0;
    }
    const std::uint32_t* texels = level.texels.data();
    const std::uint32_t* below = texels + level.width;
    const int du = int(at.du), dv = int(at.dv);
    __m256i u =
        _mm256_add_epi32(_mm256_set1_epi32(int(at.u)),
                         _mm256_setr_epi32(0, du, 2 * du, 3 * du, 4 * du, 5 * du, 6 * du, 7 * du));
    __m256i v =
        _mm256_add_epi32(_mm256_set1_epi32(int(at.v)),
                         _mm256_setr_epi32(0, dv, 2 * dv, 3 * dv, 4 * dv, 5 * dv, 6 * dv, 7 * dv));
    const __m256i stepU = _mm256_set1_epi32(8 * du);
    const __m256i stepV = _mm256_set1_epi32(8 * dv);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i rowStride = _mm256_set1_epi32(int(level.width << 16 | 1u));
    int p = 0;
    for (; p + 8 <= count; p += 8) {
        const __m256i xy = _mm256_or_si256(_mm256_srli_epi32(u, 16),
                                           _mm256_slli_epi32(_mm256_srli_epi32(v, 16), 16));
        alignas(32) std::int32_t index[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_madd_epi16(xy, rowStride));
        __m256i fxLow, fxHigh, fyLow, fyHigh;
        spreadWeightsWide(_mm256_and_si256(_mm256_srli_epi32(u, 8), byteMask), fxLow, fxHigh);
        spreadWeightsWide(_mm256_and_si256(_mm256_srli_epi32(v, 8), byteMask), fyLow, fyHigh);
        __m256i topLow, topHigh, bottomLow, bottomHigh;
        filterPairsWide(pairsWide(texels, index, 0), pairsWide(texels, index, 2), fxLow, fxHigh,
                        topLow, topHigh);
        filterPairsWide(pairsWide(below, index, 0), pairsWide(below, index, 2), fxLow, fxHigh,
                        bottomLow, bottomHigh);
        const __m256i low = lerp16Wide(topLow, bottomLow, fyLow);
        const __m256i high = lerp16Wide(topHigh, bottomHigh, fyHigh);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), _mm256_packus_epi16(low, high));
        u = _mm256_add_epi32(u, stepU);
        v = _mm256_add_epi32(v, stepV);
    }
    at.u += at.du * p;
    at.v += at.dv * p;
    return p;
}

__attribute__((target("avx2"))) int lerpWide(std::uint32_t* row, const std::uint32_t* other,
                                             std::uint32_t weight, int count) {
    const __m256i f = _mm256_set1_epi16(short(weight));
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(row + i);
        const __m256i a = _mm256_loadu_si256(p);
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + i));
        const __m256i low =
            lerp16Wide(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), f);
        const __m256i high =
            lerp16Wide(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), f);
        _mm256_storeu_si256(p, _mm256_packus_epi16(low, high));
    }
    return i;
}

#endif

} // namespace

bool useWideFilterRows(bool enable) {
#if GRUMBLEFERN_D3D9_AVX2_ROWS
    wideRows = enable && cpuHasAvx2();
    return wideRows;
#else
    (void)enable;
    return false;
#endif
}

void bilinearRow(const TextureLevel& level, FixedSteps at, int count, std::uint32_t* out) {
    int done = 0;
#if GRUMBLEFERN_D3D9_AVX2_ROWS
    if (wideRows) {
        done = bilinearWide(level, at, count, out);
    }
#endif
#if GRUMBLEFERN_D3D9_USE_SSE2
    done += bilinearVector(level, at, count - done, out + done);
#endif
    bilinearScalar(level, at, count - done, out + done);
}

void lerpRow(std::uint32_t* row, const std::uint32_t* other, std::uint32_t weight, int count) {
    int i = 0;
#if GRUMBLEFERN_D3D9_AVX2_ROWS
    if (wideRows) {
        i = lerpWide(row, other, weight, count);
    }
#endif
#if GRUMBLEFERN_D3D9_USE_SSE2
    const __m128i f = _mm_set1_epi16(short(weight));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        auto* p = reinterpret_cast<__m128i*>(row + i);
        const __m128i a = _mm_loadu_si128(p);
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + i));
        const __m128i low = lerp16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), f);
        const __m128i high = lerp16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), f);
        _mm_storeu_si128(p, _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i) {
        row[i] = lerpPacked(row[i], other[i], weight);
    }
}

} // namespace platform::d3d9
