// The affine stepper. Its filter weights are the general sampler's, rounded to 8 bits from 16.16
// fixed point instead of from float, so a sample may differ from the general source's by the
// last bit of a weight.
#include "platform/d3d9/internal/AffineSpan.h"

#include "platform/d3d9/internal/FilterRow.h"
#include "platform/d3d9/internal/PixelOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace platform::d3d9 {

namespace {

// Pixels of the second level filtered at a time for a trilinear row.
constexpr int kMaxSpan = 256;

} // namespace

// Picks the one or two mip levels and the filter that stepRow uses for the whole triangle, since
// the lod is constant across it. On false nothing has been changed. On true the object keeps
// pointers to `shading` and to its image's levels, so both must outlive the produce calls.
bool AffineSpan::setUp(const TriangleShading& shading) {
    if (!shading.singleTexture || !shading.affine) {
        return false;
    }
    shading_ = &shading;
    const SampledStage& sampled = shading.sampled[0];
    const StageSetup& stage = shading.pipeline->stages[sampled.stage];
    clampU_ = stage.addressU == D3DTADDRESS_CLAMP;
    clampV_ = stage.addressV == D3DTADDRESS_CLAMP;
    const auto& levels = sampled.image->levels;
    const float lod = sampled.lod;
    const int maxLevel = static_cast<int>(levels.size()) - 1;
    int first = 0;
    int weight = 0;
    DWORD filter = stage.magFilter;
    // A lod of 0 or below means magnification, which stays on level 0 with no blend.
    if (lod > 0.0f) {
        filter = stage.minFilter;
        if (levels.size() > 1 && stage.mipFilter != D3DTEXF_NONE) {
            if (stage.mipFilter < D3DTEXF_LINEAR) {
                // Nearest mip: the lod is rounded, so 1.4 takes level 1 and 1.5 takes level 2,
                // capped at the smallest level.
                first = std::min(static_cast<int>(std::floor(lod + 0.5f)), maxLevel);
            } else {
                // Blend of two mips: lod 1.25 gives level 1 with weight 64, a quarter of the way
                // to level 2. On the last level the weight stays 0, so no level past the end is
                // referenced.
                const float lower = std::floor(lod);
                first = std::min(static_cast<int>(lower), maxLevel);
                if (first < maxLevel) {
                    weight = static_cast<int>((lod - lower) * 256.0f + 0.5f);
                    // A fraction such as 0.999 rounds to 256, a full step, so the next level is
                    // taken alone. It exists because `first` is below maxLevel here.
                    if (weight >= 256) {
                        ++first;
                        weight = 0;
                    }
                }
            }
        }
    }
    linear_ = filter >= D3DTEXF_LINEAR;
    weight_ = weight;
    for (int i = 0; i < (weight > 0 ? 2 : 1); ++i) {
        const TextureLevel& level = levels[std::size_t(first + i)];
        levels_[std::size_t(i)] = {&level, double(level.width), double(level.height)};
    }
    return true;
}

void AffineSpan::produce(int y, int x0, int count, std::uint32_t* out) const {
    // stepRow refuses a row before writing any pixel of it, so the fallback starts from an
    // untouched `out`.
    if (!stepRow(y, x0, count, out)) {
        fallback_.produce(y, x0, count, out);
        return;
    }
    shading_->lookup.applyRow(out, count);
}

// False when the coordinates are too large for fixed point.
bool AffineSpan::stepRow(int y, int x0, int count, std::uint32_t* out) const {
    constexpr double kFixedOne = 65536.0;
    constexpr double kLimit = double(std::int64_t(1) << 52);
    const SampledStage& sampled = shading_->sampled[0];
    double u0 = sampled.u.at(x0, y);
    double v0 = sampled.v.at(x0, y);
    if (!std::isfinite(u0) || !std::isfinite(v0)) {
        return false;
    }
    // Dropping whole repeats keeps the fixed-point values small and picks the same texel: 5.25
    // becomes 0.25. A clamped coordinate must keep its whole part, or 5.25 would land inside the
    // texture instead of on its edge.
    if (!clampU_) {
        u0 -= std::floor(u0);
    }
    if (!clampV_) {
        v0 -= std::floor(v0);
    }
    const int levelCount = weight_ > 0 ? 2 : 1;
    std::int64_t tu[2], tv[2], du[2], dv[2];
    for (int i = 0; i < levelCount; ++i) {
        const Level& level = levels_[std::size_t(i)];
        // Bilinear weights are measured between texel centres, hence half a texel less: u 0.5 on a
        // width of 4 gives 1.5, halfway between texels 1 and 2.
        const double offset = linear_ ? -0.5 : 0.0;
        const double su = (u0 * level.width + offset) * kFixedOne;
        const double sv = (v0 * level.height + offset) * kFixedOne;
        const double stepU = sampled.u.a * level.width * kFixedOne;
        const double stepV = sampled.v.a * level.height * kFixedOne;
        const double endU = su + stepU * count;
        const double endV = sv + stepV * count;
        // The coordinates are linear along the row, so its two ends bound it. Written as a negated
        // "less than" so that a NaN from the steps is refused too.
        if (!(std::fabs(su) < kLimit && std::fabs(sv) < kLimit && std::fabs(endU) < kLimit &&
              std::fabs(endV) < kLimit)) {
            return false;
        }
        // Rounded to 8 fraction bits the way the general sampler rounds its weights.
        tu[i] = std::llround(su) + (linear_ ? 128 : 0);
        tv[i] = std::llround(sv) + (linear_ ? 128 : 0);
        du[i] = std::llround(stepU);
        dv[i] = std::llround(stepV);
    }
    // An empty row must not get here, as count - 1 would step backwards.
    if (linear_ && count > 0) {
        // Rows whose bilinear footprints stay inside every level need no addressing per pixel.
        bool inside = true;
        for (int i = 0; i < levelCount; ++i) {
            const TextureLevel& level = *levels_[std::size_t(i)].level;
            const std::int64_t lastU = tu[i] + du[i] * (count - 1);
            const std::int64_t lastV = tv[i] + dv[i] * (count - 1);
            // The footprint reads a texel and its right and lower neighbours, so the last allowed
            // index is size - 2: 2 for a width of 4. A level one texel wide or high never passes
            // and takes the loop below.
            inside = inside && std::min(tu[i], lastU) >= 0 &&
                     (std::max(tu[i], lastU) >> 16) <= std::int64_t(level.width) - 2 &&
                     std::min(tv[i], lastV) >= 0 &&
                     (std::max(tv[i], lastV) >> 16) <= std::int64_t(level.height) - 2;
        }
        if (inside) {
            bilinearRow(*levels_[0].level, {tu[0], tv[0], du[0], dv[0]}, count, out);
            if (levelCount == 2) {
                std::array<std::uint32_t, kMaxSpan> second;
                // The second level goes through a fixed stack buffer and is blended into `out` in
                // place. 600 pixels run as 256, 256 and 88, each chunk starting where the stepping
                // would have arrived.
                for (int start = 0; start < count; start += kMaxSpan) {
                    const int n = std::min(kMaxSpan, count - start);
                    bilinearRow(*levels_[1].level,
                                {tu[1] + du[1] * start, tv[1] + dv[1] * start, du[1], dv[1]}, n,
                                second.data());
                    lerpRow(out + start, second.data(), std::uint32_t(weight_), n);
                }
            }
            return true;
        }
    }
    for (int p = 0; p < count; ++p) {
        std::uint32_t texel[2];
        for (int i = 0; i < levelCount; ++i) {
            const TextureLevel& level = *levels_[std::size_t(i)].level;
            const int w = int(level.width);
            const int h = int(level.height);
            const std::uint32_t* texels = level.texels.data();
            // The shift rounds down for negatives as well: -0.25 texels is -16384, which gives
            // index -1 and a weight of 192 towards texel 0.
            const std::int64_t iu = tu[i] >> 16;
            const std::int64_t iv = tv[i] >> 16;
            const int x = wrapOrClamp(iu, w, clampU_);
            const int yy = wrapOrClamp(iv, h, clampV_);
            if (!linear_) {
                texel[i] = texels[std::size_t(yy) * level.width + std::size_t(x)];
            } else {
                // The 128 added earlier has already rounded these bits, with any carry in the
                // index: 65470 + 128 = 65598 is the next texel with weight 0.
                const std::uint32_t fx = std::uint32_t((tu[i] >> 8) & 0xFF);
                const std::uint32_t fy = std::uint32_t((tv[i] >> 8) & 0xFF);
                // The neighbour is addressed on its own, since at the edge it may wrap to the
                // opposite side and not be adjacent in memory.
                const int x1 = wrapOrClamp(iu + 1, w, clampU_);
                const int y1 = wrapOrClamp(iv + 1, h, clampV_);
                const std::uint32_t* row0 = texels + std::size_t(yy) * level.width;
                const std::uint32_t* row1 = texels + std::size_t(y1) * level.width;
                const std::uint32_t top = lerpPacked(row0[x], row0[x1], fx);
                const std::uint32_t bottom = lerpPacked(row1[x], row1[x1], fx);
                texel[i] = lerpPacked(top, bottom, fy);
            }
            tu[i] += du[i];
            tv[i] += dv[i];
        }
        out[p] =
            levelCount == 2 ? lerpPacked(texel[0], texel[1], std::uint32_t(weight_)) : texel[0];
    }
    return true;
}

} // namespace platform::d3d9
