// Texture sampling. Coordinates from a triangle may be anything a float holds, NaN included: they
// are reduced (WRAP) or limited (CLAMP) before any conversion to an integer.
#include "platform/d3d9/internal/Sampler.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Simd.h"

#include <algorithm>
#include <cmath>

namespace platform::d3d9 {

namespace {

// A level of detail this close to 0 counts as exactly 0, so a texture drawn at about one texel a
// pixel stays on the magnification filter.
constexpr float kLodSnap = 1.0f / 1000.0f;
// Bounds the level of detail both ways: an infinite footprint gives 64, which chooseMip can still
// convert to an int.
constexpr float kMaxLod = 64.0f;
constexpr float kWeightScale = 256.0f; // 8-bit filter and mip weights

bool isLinear(DWORD filter) {
    return filter >= D3DTEXF_LINEAR;
}

} // namespace

// Every mode but CLAMP wraps. NaN and infinities become 0, because converting them to an int later
// would be undefined.
float reduceCoordinate(float u, DWORD mode) {
    if (!std::isfinite(u)) {
        return 0.0f;
    }
    if (mode == D3DTADDRESS_CLAMP) {
        // The range reaches one texture width past each edge, so addressTexel still sees indices
        // outside the level and picks the edge texel.
        return std::clamp(u, -1.0f, 2.0f);
    }
    // -0.25 gives 0.75. A tiny negative such as -1e-10 rounds to 1.0f in the conversion, so the
    // result can equal 1; addressTexel wraps the index that follows.
    const double reduced = double(u) - std::floor(double(u));
    return static_cast<float>(reduced);
}

namespace {

// Rows lie one after another without padding. Nothing is checked here: x and y must have passed
// through addressTexel.
std::uint32_t texelAt(const TextureLevel& level, int x, int y) {
    return level.texels[std::size_t(y) * level.width + std::size_t(x)];
}

std::uint32_t samplePoint(const StageSetup& stage, const TextureLevel& level, float u, float v) {
    const int w = static_cast<int>(level.width);
    const int h = static_cast<int>(level.height);
    const int x = addressTexel(static_cast<int>(std::floor(u * float(w))), w, stage.addressU);
    const int y = addressTexel(static_cast<int>(std::floor(v * float(h))), h, stage.addressV);
    return texelAt(level, x, y);
}

// Splits a texel-space coordinate into the lower texel index and an 8-bit weight of the upper.
void splitCoordinate(float t, int& index, int& weight) {
    const float lower = std::floor(t);
    index = static_cast<int>(lower);
    weight = static_cast<int>((t - lower) * kWeightScale + 0.5f);
    // A fraction of 0.999 rounds to 256; moving it to the next texel keeps weights in 0..255.
    if (weight >= 256) {
        ++index;
        weight = 0;
    }
}

std::uint32_t sampleBilinear(const StageSetup& stage, const TextureLevel& level, float u, float v) {
    const int w = static_cast<int>(level.width);
    const int h = static_cast<int>(level.height);
    int ix, iy, fx, fy;
    // Texel centres lie at half coordinates: on a width of 4, u = 0.5 gives 1.5, half of texel 1
    // and half of texel 2.
    splitCoordinate(u * float(w) - 0.5f, ix, fx);
    splitCoordinate(v * float(h) - 0.5f, iy, fy);
    const int x0 = addressTexel(ix, w, stage.addressU);
    const int y0 = addressTexel(iy, h, stage.addressV);
    // Exactly on a texel centre the filter would return this texel unchanged, so the other three
    // reads are skipped.
    if (fx == 0 && fy == 0) {
        return texelAt(level, x0, y0);
    }
    // The neighbour is addressed on its own: past the last texel it wraps to 0, or under CLAMP
    // repeats the edge.
    const int x1 = addressTexel(ix + 1, w, stage.addressU);
    const int y1 = addressTexel(iy + 1, h, stage.addressV);
    return filterFootprint(texelAt(level, x0, y0), texelAt(level, x1, y0), texelAt(level, x0, y1),
                           texelAt(level, x1, y1), fx, fy);
}

std::uint32_t sampleLevel(const StageSetup& stage, const TextureLevel& level, DWORD filter, float u,
                          float v) {
    return isLinear(filter) ? sampleBilinear(stage, level, u, v) : samplePoint(stage, level, u, v);
}

} // namespace

// The SSE2 form does the second step in float, where every term stays below 2^24 and so is
// exact.
std::uint32_t filterFootprint(std::uint32_t t00, std::uint32_t t10, std::uint32_t t01,
                              std::uint32_t t11, int fx, int fy) {
#if GRUMBLEFERN_D3D9_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    // Channel pairs (left, right) of one texel row as 16-bit lanes, one 32-bit lane per channel.
    const auto pairs = [zero](std::uint32_t left, std::uint32_t right) {
        const __m128i both = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(left)), _mm_cvtsi32_si128(int(right))), zero);
        return _mm_unpacklo_epi16(both, _mm_unpackhi_epi64(both, both));
    };
    // Left weight in the low half, right weight in the high half, matching the pairs, so madd
    // yields c0 · (256 - fx) + c1 · fx, at most 65280.
    const __m128i wx = _mm_set1_epi32(fx << 16 | (256 - fx));
    const __m128 top = _mm_cvtepi32_ps(_mm_madd_epi16(pairs(t00, t10), wx));
    const __m128 bottom = _mm_cvtepi32_ps(_mm_madd_epi16(pairs(t01, t11), wx));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(float(256 - fy))),
                                             _mm_mul_ps(bottom, _mm_set1_ps(float(fy)))),
                                  _mm_set1_ps(32768.0f));
    const __m128i value = _mm_srli_epi32(_mm_cvttps_epi32(sum), 16);
    const __m128i words = _mm_packs_epi32(value, value);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
#else
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int c00 = int((t00 >> shift) & 0xFFu), c10 = int((t10 >> shift) & 0xFFu);
        const int c01 = int((t01 >> shift) & 0xFFu), c11 = int((t11 >> shift) & 0xFFu);
        const int top = c00 * (256 - fx) + c10 * fx;
        const int bottom = c01 * (256 - fx) + c11 * fx;
        // The weights multiply to 65536 in total, and 32768 rounds to nearest: 0 over 255 at fy =
        // 128 gives 8388608 >> 16 = 128.
        const int value = (top * (256 - fy) + bottom * fy + 32768) >> 16;
        out |= std::uint32_t(value) << shift;
    }
    return out;
#endif
}

int addressTexel(int i, int size, DWORD mode) {
    if (mode == D3DTADDRESS_CLAMP) {
        return std::clamp(i, 0, size - 1);
    }
    if ((size & (size - 1)) == 0) {
        return i & (size - 1); // a power of two: two's complement wraps negative indices too
    }
    // The remainder takes the sign of i: for size 6, -1 stays -1 and becomes 5.
    const int m = i % size;
    return m < 0 ? m + size : m;
}

float levelOfDetail(const TextureImage& image, float dudx, float dvdx, float dudy, float dvdy) {
    if (image.levels.empty()) {
        return 0.0f;
    }
    const float w = float(image.levels[0].width);
    const float h = float(image.levels[0].height);
    const float ax = dudx * w, bx = dvdx * h, ay = dudy * w, by = dvdy * h;
    // Squared lengths in texels of one pixel step along x and along y; the longer decides. A step
    // of 2 texels gives 4, hence level 1.
    return levelOfDetailOfSquare(std::max(ax * ax + bx * bx, ay * ay + by * by));
}

float levelOfDetailOfSquare(float rho2) {
    // Negated so that NaN lands here too, along with 0, whose logarithm is not finite.
    if (!(rho2 > 0.0f)) {
        return -kMaxLod;
    }
    // Half the logarithm of the square is the logarithm of the length, without a square root.
    const float lod = 0.5f * std::log2(rho2);
    if (std::fabs(lod) < kLodSnap) {
        return 0.0f;
    }
    return std::clamp(lod, -kMaxLod, kMaxLod);
}

// A weight other than 0 is returned only when level + 1 exists, which sampleTexture relies on for
// its second read.
MipChoice chooseMip(const StageSetup& stage, const TextureImage& image, float lod) {
    const auto& levels = image.levels;
    // A NaN level of detail fails the comparison and takes level 0 with the magnification filter.
    if (!(lod > 0.0f) || levels.size() == 1 || stage.mipFilter == D3DTEXF_NONE) {
        return {0, 0, lod > 0.0f ? stage.minFilter : stage.magFilter};
    }
    const int maxLevel = static_cast<int>(levels.size()) - 1;
    if (!isLinear(stage.mipFilter)) {
        // Nearest level, halves going up: 1.5 reads level 2, limited to the last one.
        return {std::min(static_cast<int>(std::floor(lod + 0.5f)), maxLevel), 0, stage.minFilter};
    }
    const float lower = std::floor(lod);
    const int level = static_cast<int>(lower);
    // Must come before the weight: past this point level + 1 is still in the chain, for the blend
    // and for the carry below.
    if (level >= maxLevel) {
        return {maxLevel, 0, stage.minFilter};
    }
    // A level of detail of 1.25 gives level 1 with weight 64, a quarter of level 2.
    const int weight = static_cast<int>((lod - lower) * kWeightScale + 0.5f);
    if (weight >= 256) {
        return {level + 1, 0, stage.minFilter};
    }
    return {level, weight, stage.minFilter};
}

std::uint32_t sampleTexture(const StageSetup& stage, const TextureImage& image, float u, float v,
                            float lod) {
    // Reduced once, before any scaling by a level's edges, so both levels are sampled at the same
    // coordinates.
    u = reduceCoordinate(u, stage.addressU);
    v = reduceCoordinate(v, stage.addressV);
    const MipChoice mip = chooseMip(stage, image, lod);
    const auto& levels = image.levels;
    const std::uint32_t a = sampleLevel(stage, levels[std::size_t(mip.level)], mip.filter, u, v);
    // Not merely a shortcut: with weight 0 the level may be the last, and the read below would run
    // past the chain.
    if (mip.weight == 0) {
        return a;
    }
    const std::uint32_t b =
        sampleLevel(stage, levels[std::size_t(mip.level) + 1], mip.filter, u, v);
    return lerpPacked(a, b, std::uint32_t(mip.weight));
}

} // namespace platform::d3d9
