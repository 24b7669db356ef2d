// Where an estimate may stand in for levelOfDetailOfSquare. chooseMip reads a level of detail x
// through four steps: x > 0, floor(x), the 8-bit weight trunc((x - floor(x)) · 256 + 0.5) and,
// for the nearest mip, floor(x + 0.5). Between 0 and 64 every one of them is exact in float and
// changes only at a multiple of 1/512, and levelOfDetailOfSquare leaves such values as they are.
// So when an estimate's error interval lies inside one 1/512 cell of (1/1000, 64), every value in
// it, the exact one included, chooses the same mip as the estimate; and when the interval lies
// below 1/1000, the exact value is snapped to 0 or is negative and reads level 0 magnified, as
// any value at or below 0 does.
#include "platform/d3d9/internal/LevelOfDetail.h"

#include "platform/d3d9/internal/Sampler.h"
#include "platform/d3d9/internal/Simd.h"

#include <cfloat>

namespace platform::d3d9 {

namespace {

#if GRUMBLEFERN_D3D9_USE_SSE2

constexpr int kGroup = 4;

// How far an estimate may lie from levelOfDetailOfSquare's value x: the error of its std::log2
// (within one unit in the last place: |x| · 2^-23 after halving), the estimate's own (the rounding
// of its sum, |x| · 2^-24, and of its series, below 2^-25) and the rounding of the interval's
// ends (|x| · 2^-23), with room to spare.
constexpr float kRelativeError = 1.0f / 1048576.0f; // 2^-20
constexpr float kAbsoluteError = 1.0f / 8388608.0f; // 2^-23
constexpr float kSnap = 1.0f / 1000.0f;             // levelOfDetailOfSquare's snap to 0
constexpr float kTopOfExactSteps = 64.0f;
constexpr float kCellsPerLevel = 512.0f;

// 0.5 · log2(x) for positive normal x: the exponent plus log2 of a mantissa m in [√½, √2) from
// the series of ln m in s = (m - 1) / (m + 1), |s| < 0.172, whose first omitted term is below
// 4e-10.
__m128 halfLog2Four(__m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    const __m128 large = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = _mm_or_ps(_mm_and_ps(large, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(large, m));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(large)); // a true mask is -1
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 s = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 s2 = _mm_mul_ps(s, s);
    // Halved, log2 m = s · Σ s2^k / ((2k + 1) ln 2), its terms paired so that the chain of
    // dependent steps stays short.
    constexpr float kInverseLn2 = 1.44269504f;
    const auto term = [](int k) { return _mm_set1_ps(kInverseLn2 / float(2 * k + 1)); };
    const __m128 s4 = _mm_mul_ps(s2, s2);
    const __m128 low = _mm_add_ps(term(0), _mm_mul_ps(s2, term(1)));
    const __m128 high = _mm_add_ps(term(2), _mm_mul_ps(s2, term(3)));
    const __m128 series =
        _mm_add_ps(low, _mm_mul_ps(s4, _mm_add_ps(high, _mm_mul_ps(s4, term(4)))));
    const __m128 halfLog2Mantissa = _mm_mul_ps(s, series);
    return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(exponent), _mm_set1_ps(0.5f)), halfLog2Mantissa);
}

// For four squared footprints, estimated levels of detail and a mask (one bit a lane) of those
// that choose the same mip as the exact ones.
__m128 estimateFour(__m128 rho2, int& kept) {
    const __m128 estimate = halfLog2Four(rho2);
    const __m128 magnitude = _mm_and_ps(estimate, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 error =
        _mm_add_ps(_mm_mul_ps(magnitude, _mm_set1_ps(kRelativeError)), _mm_set1_ps(kAbsoluteError));
    const __m128 lo = _mm_sub_ps(estimate, error);
    const __m128 hi = _mm_add_ps(estimate, error);
    const __m128 normal = _mm_and_ps(_mm_cmpge_ps(rho2, _mm_set1_ps(FLT_MIN)),
                                     _mm_cmple_ps(rho2, _mm_set1_ps(FLT_MAX)));
    const __m128i loCell = _mm_cvttps_epi32(_mm_mul_ps(lo, _mm_set1_ps(kCellsPerLevel)));
    const __m128i hiCell = _mm_cvttps_epi32(_mm_mul_ps(hi, _mm_set1_ps(kCellsPerLevel)));
    const __m128 minified = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(lo, _mm_set1_ps(kSnap)),
                                                  _mm_cmplt_ps(hi, _mm_set1_ps(kTopOfExactSteps))),
                                       _mm_castsi128_ps(_mm_cmpeq_epi32(loCell, hiCell)));
    const __m128 magnified = _mm_cmplt_ps(hi, _mm_set1_ps(kSnap));
    kept = _mm_movemask_ps(_mm_and_ps(normal, _mm_or_ps(minified, magnified)));
    // A magnified estimate may lie just above 0, where chooseMip would minify: 0 reads as the
    // exact value does.
    return _mm_or_ps(_mm_and_ps(minified, estimate),
                     _mm_andnot_ps(minified, _mm_min_ps(estimate, _mm_setzero_ps())));
}

#endif

} // namespace

#if GRUMBLEFERN_D3D9_USE_SSE2
__m128 levelsOfDetailOfFour(__m128 rho2) {
    int kept = 0;
    const __m128 estimate = estimateFour(rho2, kept);
    if (kept == (1 << kGroup) - 1) {
        return estimate;
    }
    alignas(16) float squares[kGroup], lod[kGroup];
    _mm_store_ps(squares, rho2);
    _mm_store_ps(lod, estimate);
    for (int k = 0; k < kGroup; ++k) {
        if ((kept & (1 << k)) == 0) {
            lod[k] = levelOfDetailOfSquare(squares[k]);
        }
    }
    return _mm_load_ps(lod);
}
#endif

void levelsOfDetailOfSquares(const float* rho2, int count, float* lod) {
    int i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    for (; i + kGroup <= count; i += kGroup) {
        _mm_storeu_ps(lod + i, levelsOfDetailOfFour(_mm_loadu_ps(rho2 + i)));
    }
#endif
    for (; i < count; ++i) {
        lod[i] = levelOfDetailOfSquare(rho2[i]);
    }
}

} // namespace platform::d3d9
