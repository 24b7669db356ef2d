// The rasterizer's exact integer arithmetic: snapping to fixed point rounds as llrint does, ties
// to even; floorDiv and ceilDiv round towards minus and plus infinity for either sign, and the
// stepper gives, row after row, the quotient that a division of that row's value would give, for
// values of both signs, steps that are and are not multiples of the divisor, and magnitudes as
// large as a triangle at the guard band produces.
#include "platform/d3d9/internal/EdgeStepper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace platform::d3d9 {
namespace {

TEST(EdgeStepperTest, SnappingRoundsAsLlrint) {
    // Ties between two subpixels, on either side of zero, and the guard band's edges.
    const float ties[] = {0.5f / 256,           1.5f / 256, 2.5f / 256, -0.5f / 256,
                          -1.5f / 256,          0.0f,       -0.0f,      319.5f,
                          100.75f + 0.5f / 256, -262144.0f, 262144.0f};
    for (float f : ties) {
        EXPECT_EQ(toFixed(f), std::llrint(double(f) * 256.0)) << f;
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> screen(-262144.0f, 262144.0f);
    for (int i = 0; i < 10000; ++i) {
        const float f = screen(random);
        ASSERT_EQ(toFixed(f), std::llrint(double(f) * 256.0)) << f;
    }
}

TEST(EdgeStepperTest, FloorAndCeilingRoundTheWaysTheySay) {
    struct Case {
        std::int64_t a, b, floor, ceil;
    };
    const Case cases[] = {
        {7, 2, 3, 4},
        {-7, 2, -4, -3},
        {6, 3, 2, 2},
        {-6, 3, -2, -2},
        {0, 5, 0, 0},
        {-1, 256, -1, 0},
        {1, 256, 0, 1},
        {-(std::int64_t(1) << 54) - 1, 256, -(std::int64_t(1) << 46) - 1, -(std::int64_t(1) << 46)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(floorDiv(c.a, c.b), c.floor);
        EXPECT_EQ(ceilDiv(c.a, c.b), c.ceil);
    }
}

TEST(EdgeStepperTest, StepsGiveTheQuotientOfEachRow) {
    // Edge deltas up to twice the guard band in 24.8 fixed point, rows of 256 subpixels.
    constexpr std::int64_t kOne = 256;
    constexpr std::int64_t kMaxDelta = std::int64_t(2 * 262144) * kOne;
    struct Case {
        const char* what;
        std::int64_t c, step, k;
    };
    const Case cases[] = {
        {"positive, small step", 1000, 3, 7},
        {"negative start, growing", -1000, 13, 7},
        {"shrinking through zero", 500, -11, 9},
        {"step a multiple of the divisor", -77, 5 * 256, 256},
        {"divisor of one", -5, -3, 1},
        {"guard band magnitudes", -kMaxDelta * kMaxDelta / 2, kMaxDelta * kOne, kMaxDelta - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FloorQuotientStepper stepper(c.c, c.step, c.k);
        for (std::int64_t row = 0; row < 300; ++row) {
            ASSERT_EQ(stepper.quotient(), floorDiv(c.c + row * c.step, c.k)) << "row " << row;
            stepper.next();
        }
    }
    // Random edges of a 640×480 screen.
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::int64_t> delta(-kMaxDelta, kMaxDelta);
    for (int edge = 0; edge < 2000; ++edge) {
        const std::int64_t dx = delta(random) / 512, dy = delta(random) / 512 | 1;
        const std::int64_t c = dx * delta(random) / 4 + dy * delta(random) / 4;
        const std::int64_t k = dy < 0 ? -dy * kOne : dy * kOne;
        FloorQuotientStepper stepper(c, dx * kOne, k);
        for (std::int64_t row = 0; row < 20; ++row) {
            ASSERT_EQ(stepper.quotient(), floorDiv(c + row * dx * kOne, k))
                << "c " << c << ", dx " << dx << ", dy " << dy << ", row " << row;
            stepper.next();
        }
    }
}

} // namespace
} // namespace platform::d3d9
