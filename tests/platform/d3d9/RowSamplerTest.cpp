// Samples of a run of pixels against sampleTexture pixel by pixel: whichever code the build
// selected must give exactly its texels, for every filter, mip filter and addressing, levels
// whose edges are and are not powers of two, coordinates far outside the texture, NaN and
// infinity, levels of detail that change inside a group of four pixels or lie at their limits,
// and runs of every length a group leaves over at the end.
#include "platform/d3d9/internal/RowSampler.h"
#include "platform/d3d9/internal/Sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace platform::d3d9 {
namespace {

TextureImage randomImage(unsigned width, unsigned height, std::uint32_t seed) {
    std::mt19937 random(seed);
    TextureImage image;
    for (unsigned i = 0, w = width, h = height; i < fullMipLevelCount(width, height); ++i) {
        image.levels.push_back({w, h, std::vector<std::uint32_t>(std::size_t(w) * h)});
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    for (std::uint32_t& texel : image.levels[0].texels) {
        texel = random();
    }
    buildMipChain(image);
    image.analyse();
    return image;
}

TEST(RowSamplerTest, GivesTheSamplesOfSampleTexture) {
    const TextureImage square = randomImage(64, 32, 1);
    const TextureImage uneven = randomImage(48, 20, 2);
    struct Case {
        const char* what;
        DWORD filter, mipFilter, address;
    };
    const Case cases[] = {
        {"trilinear, wrapped", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
        {"trilinear, clamped", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP},
        {"bilinear, nearest level, wrapped", D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"bilinear, no mip levels, clamped", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP},
        {"point, trilinear levels, wrapped", D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    std::uniform_real_distribution<float> detail(-1.0f, 7.0f);
    constexpr int kCount = 203;
    std::vector<float> u(kCount), v(kCount), lod(kCount);
    for (int i = 0; i < kCount; ++i) {
        u[std::size_t(i)] = coordinate(random);
        v[std::size_t(i)] = coordinate(random);
        // Mostly runs of eight pixels with one level of detail, so that groups share levels.
        lod[std::size_t(i)] = i % 8 == 0 || i > 150 ? detail(random) : lod[std::size_t(i) - 1];
    }
    // Texel centres and edges, large, NaN and infinite coordinates, coordinates whose filter
    // weight rounds up to the next texel on a level of 64, 48, 32 or 20 texels, a negative one
    // so small that its reduction rounds to 1, and one just inside 2^23 with a fraction.
    const float specials[] = {0.0f,
                              1.0f / 128.0f,
                              0.5f,
                              1.0f,
                              -1.0f / 64.0f,
                              2.5f,
                              -7.0f,
                              1e7f,
                              -1e9f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              10.499f / 64.0f,
                              10.499f / 48.0f,
                              10.499f / 32.0f,
                              10.499f / 20.0f,
                              -1e-9f,
                              -8388607.5f};
    for (std::size_t i = 0; i < std::size(specials); ++i) {
        u[4 * i] = u[4 * i + 1] = specials[i];
        v[4 * i + 2] = v[4 * i + 3] = specials[i];
    }
    // The special coordinates magnified (level 0); then a level of detail whose trilinear
    // weight rounds up to the next level, for a whole group.
    std::fill(lod.begin(), lod.begin() + 60, -1.0f);
    std::fill(lod.begin() + 64, lod.begin() + 72, 1.999f);
    // The limits of levelOfDetail and the level of detail 0: in one group, and one by one among
    // ordinary ones; and a group on the last level and just below it.
    const float detailSpecials[] = {64.0f, -64.0f, 63.5f, 0.0f};
    std::copy(std::begin(detailSpecials), std::end(detailSpecials), lod.begin() + 72);
    for (std::size_t i = 0; i < std::size(detailSpecials); ++i) {
        lod[77 + 2 * i] = detailSpecials[i];
    }
    const float nearLast[] = {4.999f, 5.0f, 5.001f, 5.999f, 6.0f, 6.001f};
    std::copy(std::begin(nearLast), std::end(nearLast), lod.begin() + 88);
    for (const Case& c : cases) {
        for (const TextureImage* image : {&square, &uneven}) {
            SCOPED_TRACE(std::string(c.what) + (image == &square ? ", 64×32" : ", 48×20"));
            StageSetup stage;
            stage.magFilter = stage.minFilter = c.filter;
            stage.mipFilter = c.mipFilter;
            stage.addressU = stage.addressV = c.address;
            for (int count : {1, 2, 3, 4, 7, 9, kCount}) {
                std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
                sampleRow(stage, *image, u.data(), v.data(), lod.data(), count, out.data());
                for (std::size_t i = 0; i < out.size(); ++i) {
                    ASSERT_EQ(out[i], sampleTexture(stage, *image, u[i], v[i], lod[i]))
                        << "pixel " << i << " of " << count << " at (" << u[i] << ", " << v[i]
                        << "), level of detail " << lod[i];
                }
            }
        }
    }
}

} // namespace
} // namespace platform::d3d9
