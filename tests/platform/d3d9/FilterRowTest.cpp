// The affine stepper's row kernels against the filter's definition, pixel by pixel: whichever
// code the build selected (SSE2 or scalar) must give exactly lerpPacked's bilinear and trilinear
// values, for rows of every length around the vector widths and steps in every direction, with
// and without the AVX2 kernel.
#include "platform/d3d9/internal/FilterRow.h"
#include "platform/d3d9/internal/PixelOps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace platform::d3d9 {
namespace {

// Fills texture levels with random texels from fixed seeds, so that a failing pixel comes back on
// the next run, then sends them through bilinearRow and lerpRow and compares each output pixel
// with one built from lerpPacked alone. The choice of kernel is a switch that outlasts the call
// which sets it, so both tests run their cases with it on, then off, and end by turning it on
// again for whatever runs next.
TextureLevel randomLevel(unsigned width, unsigned height, std::uint32_t seed) {
    std::mt19937 random(seed);
    TextureLevel level{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (std::uint32_t& texel : level.texels) {
        texel = random();
    }
    return level;
}

// u and v are 16.16 fixed point: the integer part picks the upper left texel and the top eight
// fraction bits are the weight, so u = 0x18000 means column 1 with weight 0x80. It also reads the
// texel to the right and the row below without wrapping, so column and row must stay below width -
// 1 and height - 1.
std::uint32_t expectedBilinear(const TextureLevel& level, std::int64_t u, std::int64_t v) {
    const std::uint32_t* row0 =
        level.texels.data() + std::size_t(v >> 16) * level.width + std::size_t(u >> 16);
    const std::uint32_t* row1 = row0 + level.width;
    const std::uint32_t fx = std::uint32_t(u >> 8) & 0xFFu;
    const std::uint32_t fy = std::uint32_t(v >> 8) & 0xFFu;
    return lerpPacked(lerpPacked(row0[0], row0[1], fx), lerpPacked(row1[0], row1[1], fx), fy);
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

TEST(FilterRowTest, BilinearRowMatchesTheFilterDefinition) {
    const TextureLevel level = randomLevel(67, 45, 1);
    struct Case {
        FixedSteps at;
        int count;
        const char* what;
    };
    // Every step of a case must keep its 2×2 texels inside the 67×45 level. The fifth, for
    // example, moves 0x2E147 a pixel and after 20 steps stands near column 57.8.
    const Case cases[] = {
        {{0, 0, 0, 0}, 1, "one pixel on a texel corner"},
        {{0x8000, 0x4080, 0x9C40, 0x1234}, 7, "magnified, seven pixels"},
        {{0x10000, 0x20000, 0x10000, 0}, 8, "texel steps, weights zero"},
        {{60 << 16 | 0xFF80, 40 << 16 | 0x7F, -0x6A3C, -0x4E21}, 61, "up and to the left"},
        {{0x3456, 0x10, 0x2E147, 0x8A3}, 21, "minified along the row"},
        {{20 << 16, 3 << 16 | 0xABCD, 0, 0x6000}, 64, "down one column"},
        {{0x4321, 0x10, 0x9000, 0x1F00}, 29, "eight at a time with a tail of five"},
    };
    // The AVX2 kernel where the processor has it, and the SSE2 (or scalar) kernel in any case.
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(useWideFilterRows(wide) ? "AVX2 kernel" : "without the AVX2 kernel");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<std::uint32_t> out(std::size_t(c.count) + 1, 0xDEADBEEFu);
            bilinearRow(level, c.at, c.count, out.data());
            for (int p = 0; p < c.count; ++p) {
                const std::uint32_t expected =
                    expectedBilinear(level, c.at.u + c.at.du * p, c.at.v + c.at.dv * p);
                ASSERT_EQ(hex(out[std::size_t(p)]), hex(expected)) << "pixel " << p;
            }
            EXPECT_EQ(hex(out.back()), hex(0xDEADBEEFu)) << "wrote past the row";
        }
    }
    useWideFilterRows(true);
}

TEST(FilterRowTest, LerpRowMatchesLerpPacked) {
    const TextureLevel a = randomLevel(37, 1, 2);
    const TextureLevel b = randomLevel(37, 1, 3);
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(useWideFilterRows(wide) ? "AVX2 kernel" : "without the AVX2 kernel");
        for (const std::uint32_t weight : {0u, 1u, 127u, 128u, 255u}) {
            // lerpRow blends in place, so each weight starts from a fresh copy of a; otherwise the
            // second weight would blend an already blended row.
            std::vector<std::uint32_t> row = a.texels;
            lerpRow(row.data(), b.texels.data(), weight, int(row.size()));
            for (std::size_t i = 0; i < row.size(); ++i) {
                ASSERT_EQ(hex(row[i]), hex(lerpPacked(a.texels[i], b.texels[i], weight)))
                    << "weight " << weight << ", pixel " << i;
            }
        }
    }
    useWideFilterRows(true);
}

} // namespace
} // namespace platform::d3d9
