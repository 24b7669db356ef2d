// Small per-pixel operations of the back end: rounding colours and depths, the depth
// comparison, saturating adds, packed linear interpolation, the bilinear filter of four texels and
// texel addressing. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Pipeline.h"
#include "platform/d3d9/internal/Simd.h"

#include <algorithm>
#include <cstdint>

namespace platform::d3d9 {

// The negated comparison sends NaN to 0 along with zero and negatives, so the cast to int never
// sees a value it cannot represent. Halves round up: 127.5 gives 128.
inline int roundChannel(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    return v >= 255.0 ? 255 : static_cast<int>(v + 0.5);
}

inline std::uint32_t quantizeDepth(double z) {
    const double clamped = z > 0.0 ? (z < 1.0 ? z : 1.0) : 0.0; // NaN becomes 0
    return static_cast<std::uint32_t>(clamped * double(kDepthMax) + 0.5);
}

// Both depths must be on the same scale, since they are compared as plain unsigned integers.
inline bool depthPasses(DWORD func, std::uint32_t incoming, std::uint32_t stored) {
    switch (func) {
    case D3DCMP_NEVER:
        return false;
    case D3DCMP_LESS:
        return incoming < stored;
    case D3DCMP_EQUAL:
        return incoming == stored;
    case D3DCMP_LESSEQUAL:
        return incoming <= stored;
    case D3DCMP_GREATER:
        return incoming > stored;
    case D3DCMP_NOTEQUAL:
        return incoming != stored;
    case D3DCMP_GREATEREQUAL:
        return incoming >= stored;
    default: // D3DCMP_ALWAYS and undefined values
        return true;
    }
}

// Each channel is summed on its own so that overflow cannot carry into its neighbour: 0xF0 + 0x20
// is 0x110 and becomes 0xFF.
inline std::uint32_t addSaturate(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t sum = ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu);
        out |= std::min(sum, 0xFFu) << shift;
    }
    return out;
}

inline void addSaturateRow(std::uint32_t* row, int count, std::uint32_t addend) {
    int i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    const __m128i add = _mm_set1_epi32(static_cast<int>(addend));
    // Unaligned loads and stores let the row start at any pixel.
    for (; i + 4 <= count; i += 4) {
        auto* p = reinterpret_cast<__m128i*>(row + i);
        _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), add));
    }
#endif
    // Finishes the last one to three pixels, or does the whole row in the scalar build.
    for (; i < count; ++i) {
        row[i] = addSaturate(row[i], addend);
    }
}

// (a · (256 - f) + b · f) / 256 per channel, rounded, two channels per multiplication.
inline std::uint32_t lerpPacked(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
    // f must lie in 0 to 256. A 16-bit lane then peaks at 255 · 256 + 128 = 65408, so nothing
    // carries into the channel above.
    const std::uint32_t g = 256 - f;
    const std::uint32_t rb =
        (((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
    // Alpha and green already end in the high byte of their lanes, where they belong, so this half
    // needs no shift down.
    const std::uint32_t ag =
        (((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f + 0x800080u) & 0xFF00FF00u;
    return rb | ag;
}

// lerpPacked(lerpPacked(a[0], a[1], fx), lerpPacked(b[0], b[1], fx), fy).
inline std::uint32_t bilinear(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t fx,
                              std::uint32_t fy) {
#if GRUMBLEFERN_D3D9_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(128);
    // Texel pairs interleaved per channel as 16-bit lanes: (a0.c, a1.c) for c = 0..3.
    const auto interleave = [zero](const std::uint32_t* pair) {
        // Reads exactly two adjacent texels; neighbours brought together by wrapping or clamping
        // must be laid side by side first.
        const __m128i wide =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair)), zero);
        return _mm_unpacklo_epi16(wide, _mm_unpackhi_epi64(wide, wide));
    };
    const __m128i top = interleave(a);
    const __m128i bottom = interleave(b);
    // The low half weights the left texel and the high half the right, matching the interleaved
    // order.
    const __m128i wx = _mm_set1_epi32(int(fx << 16 | (256 - fx)));
    const __m128i h0 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(top, wx), round), 8);
    const __m128i h1 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(bottom, wx), round), 8);
    // The rounded rows fit in 8 bits, so top and bottom share a 32-bit lane and one multiply-add
    // blends them vertically.
    const __m128i pairs = _mm_or_si128(h0, _mm_slli_epi32(h1, 16));
    const __m128i wy = _mm_set1_epi32(int(fy << 16 | (256 - fy)));
    const __m128i v = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wy), round), 8);
    const __m128i packed = _mm_packs_epi32(v, v);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
#else
    return lerpPacked(lerpPacked(a[0], a[1], fx), lerpPacked(b[0], b[1], fx), fy);
#endif
}

inline int wrapOrClamp(std::int64_t i, int size, bool clamp) {
    if (i >= 0 && i < size) {
        return int(i);
    }
    if (clamp) {
        return i < 0 ? 0 : size - 1;
    }
    // The remainder takes the sign of i, so negatives need size added: with size 4, -1 gives 3,
    // while -4 gives 0 and stays.
    const std::int64_t m = i % size;
    return int(m < 0 ? m + size : m);
}

} // namespace platform::d3d9
