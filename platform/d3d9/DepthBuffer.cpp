// The depth buffer's one loop that is not a fill.
#include "platform/d3d9/internal/Pipeline.h"

#include "platform/d3d9/internal/Simd.h"

namespace platform::d3d9 {

// Four values a step where SSE2 is there: a depth-only clear of the whole buffer keeps each
// value's stencil, so it cannot be a pending fill, and runs every frame.
void DepthBuffer::maskValues(std::uint32_t* values, std::size_t count, std::uint32_t keepMask,
                             std::uint32_t newBits) {
    std::size_t i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    const __m128i keep = _mm_set1_epi32(static_cast<int>(keepMask));
    const __m128i bits = _mm_set1_epi32(static_cast<int>(newBits));
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(values + i);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), keep), bits));
    }
#endif
    for (; i < count; ++i) {
        values[i] = (values[i] & keepMask) | newBits;
    }
}

} // namespace platform::d3d9
