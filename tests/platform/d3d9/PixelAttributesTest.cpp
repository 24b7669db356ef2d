// The attributes of a list of pixels against pixelW, pixelDiffuse and pixelTexCoord pixel by
// pixel: whichever code the build selected must give exactly their values (for a level of detail,
// one that reads the same mips), for planes of 1/w that fall below the smallest 1/w, to zero,
// below zero and to NaN, colours below 0 and above 255, texture coordinates whose derivatives
// overflow a float, affine and perspective triangles, and every count of pixels a pair leaves
// over.
#include "platform/d3d9/internal/PixelAttributes.h"
#include "tests/platform/d3d9/SameMip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace platform::d3d9 {
namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PixelAttributesTest, GiveWhatThePixelFunctionsGive) {
    TextureImage image;
    image.levels.push_back({256, 128, std::vector<std::uint32_t>(256 * 128)});
    struct Case {
        const char* what;
        bool affine;
        Plane rhw;
        Plane color; // every channel, shifted by the channel's index
        Plane u, v;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"perspective",
         false,
         {1e-4, -2e-4, 0.5},
         {0.4, 0.3, -20},
         {1e-3, 2e-3, 0.1},
         {-3e-3, 1e-3, 2}},
        {"1/w through zero and below",
         false,
         {-2e-3, 1e-3, 0.3},
         {0.9, -0.6, 40},
         {0.01, 0, 0},
         {0, 0.01, 0}},
        {"1/w below the smallest",
         false,
         {0, 0, 1e-31},
         {0, 0, 1e-30},
         {0, 0, 1e-31},
         {0, 0, 2e-31}},
        {"NaN 1/w", false, {nan, 0, 0}, {0.2, 0.1, 3}, {1e-3, 0, 0}, {0, 1e-3, 0}},
        {"derivatives beyond a float",
         false,
         {1e-6, 0, 1},
         {0, 0, 128},
         {1e36, 1e36, 0},
         {0, -1e36, 1}},
        {"affine", true, {}, {1.5, -0.7, 100}, {4e-3, 1e-3, 0.25}, {-1e-3, 5e-3, 0.75}},
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> column(0, 639), row(0, 479);
    constexpr int kCount = 67;
    std::vector<double> x(kCount), y(kCount);
    for (int i = 0; i < kCount; ++i) {
        x[std::size_t(i)] = double(column(random));
        y[std::size_t(i)] = double(row(random));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriangleShading s;
        s.affine = c.affine;
        s.rhw = c.rhw;
        for (int k = 0; k < 4; ++k) {
            s.color[std::size_t(k)] = {c.color.a, c.color.b, c.color.c + 60.0 * k};
        }
        SampledStage sampled;
        sampled.image = &image;
        sampled.u = c.u;
        sampled.v = c.v;
        sampled.lod = 1.25f;
        for (int count : {1, 2, 3, kCount}) {
            const auto n = static_cast<std::size_t>(count);
            std::vector<double> w(n, 0.0);
            std::vector<std::uint32_t> diffuse(n);
            std::vector<float> u(n), v(n), lod(n);
            pixelWs(s, x.data(), y.data(), count, w.data());
            pixelDiffuses(s, x.data(), y.data(), w.data(), count, diffuse.data());
            pixelTexCoords(s, sampled, x.data(), y.data(), w.data(), count, u.data(), v.data(),
                           lod.data());
            for (std::size_t i = 0; i < n; ++i) {
                SCOPED_TRACE(testing::Message() << "pixel " << i << " of " << count << " at ("
                                                << x[i] << ", " << y[i] << ")");
                const double expectedW = pixelW(s, x[i], y[i]);
                ASSERT_TRUE(sameBits(w[i], expectedW)) << w[i] << " against " << expectedW;
                ASSERT_EQ(diffuse[i], packColor(pixelDiffuse(s, x[i], y[i], w[i])));
                const PixelTexCoord at = pixelTexCoord(s, sampled, x[i], y[i], w[i]);
                ASSERT_TRUE(sameBits(u[i], at.u)) << u[i] << " against " << at.u;
                ASSERT_TRUE(sameBits(v[i], at.v)) << v[i] << " against " << at.v;
                ASSERT_TRUE(chooseTheSameMips(lod[i], at.lod));
            }
        }
    }
}

} // namespace
} // namespace platform::d3d9
