// The scaler that shows the picture in a window without a GPU: its pixels against bilinear
// filtering computed here in double precision (output pixel centres mapped onto the picture's,
// edges clamped), its black bars against sizes written out by hand, the picture's corners exact,
// and nothing written past a row's width into the output's padding.
#include "platform/d3d9/internal/PictureScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace {

using platform::d3d9::PictureScaler;

constexpr std::uint32_t kPadding = 0x5A5A5A5Au;
// Two roundings to 8 bits (one per direction) and weights in 256ths.
constexpr int kTolerance = 2;

// Red rises to the right, green downwards, blue is a fine pattern that a tap off by one texel
// would show; alpha is opaque.
std::vector<std::uint32_t> testPicture(unsigned width, unsigned height, bool inverted = false) {
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            std::uint32_t red = width > 1 ? x * 255 / (width - 1) : 128;
            std::uint32_t green = height > 1 ? y * 255 / (height - 1) : 64;
            std::uint32_t blue = (x * 37 + y * 101) & 0xFF;
            if (inverted) {
                red = 255 - red;
                green = 255 - green;
                blue = 255 - blue;
            }
            picture[y * width + x] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
    }
    return picture;
}

int channel(std::uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Where output coordinate `i` of `size` falls on a picture of `source` texels: the two texels and
// the second one's weight.
struct Sample {
    unsigned first, second;
    double weight;
};
Sample sampleAt(int i, int size, unsigned source) {
    double position = (i + 0.5) * source / size - 0.5;
    position = std::clamp(position, 0.0, static_cast<double>(source - 1));
    const auto first = static_cast<unsigned>(std::floor(position));
    const unsigned second = std::min(first + 1, source - 1);
    return {first, second, position - first};
}

std::uint32_t expectedPixel(const std::vector<std::uint32_t>& picture, unsigned width,
                            unsigned height, int x, int y, int fitWidth, int fitHeight, int shift) {
    const Sample across = sampleAt(x, fitWidth, width);
    const Sample down = sampleAt(y, fitHeight, height);
    auto texel = [&](unsigned tx, unsigned ty) {
        return static_cast<double>(channel(picture[ty * width + tx], shift));
    };
    const double top = texel(across.first, down.first) * (1 - across.weight) +
                       texel(across.second, down.first) * across.weight;
    const double bottom = texel(across.first, down.second) * (1 - across.weight) +
                          texel(across.second, down.second) * across.weight;
    return static_cast<std::uint32_t>(std::lround(top * (1 - down.weight) + bottom * down.weight));
}

struct Case {
    unsigned pictureWidth, pictureHeight;
    int outputWidth, outputHeight, pitch;
    // The picture's place in the output, worked out by hand.
    int fitX, fitY, fitWidth, fitHeight;
    const char* what;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.what;
}

const Case kCases[] = {
    {640, 480, 640, 480, 640, 0, 0, 640, 480, "same size: a copy"},
    {640, 480, 1920, 1080, 1920, 240, 0, 1440, 1080, "wide: bars left and right"},
    {640, 480, 1280, 1024, 1280, 0, 32, 1280, 960, "tall: bars above and below"},
    {640, 480, 1283, 961, 1291, 1, 0, 1281, 961, "odd sizes, padded rows"},
    {640, 480, 320, 240, 320, 0, 0, 320, 240, "halved"},
    {640, 480, 333, 250, 340, 0, 0, 333, 249, "shrunk to an odd size"},
    {4, 3, 401, 300, 401, 0, 0, 400, 300, "tiny picture enlarged 100 times"},
    {1, 1, 7, 5, 7, 1, 0, 5, 5, "one texel"},
};

class PictureScalerTest : public ::testing::TestWithParam<Case> {};

TEST_P(PictureScalerTest, MatchesBilinearFilteringInsideBlackBars) {
    const Case& c = GetParam();
    PictureScaler scaler(c.pictureWidth, c.pictureHeight);
    std::vector<std::uint32_t> output(static_cast<std::size_t>(c.pitch) * c.outputHeight, kPadding);
    // A frame of another picture first: nothing of it may remain in the next.
    const auto previous = testPicture(c.pictureWidth, c.pictureHeight, true);
    scaler.scale(previous.data(), output.data(), c.outputWidth, c.outputHeight, c.pitch);
    const auto picture = testPicture(c.pictureWidth, c.pictureHeight);
    scaler.scale(picture.data(), output.data(), c.outputWidth, c.outputHeight, c.pitch);

    int failures = 0;
    for (int y = 0; y < c.outputHeight && failures < 5; ++y) {
        for (int x = 0; x < c.pitch && failures < 5; ++x) {
            const std::uint32_t found = output[static_cast<std::size_t>(y) * c.pitch + x];
            const bool inside =
                x >= c.fitX && x < c.fitX + c.fitWidth && y >= c.fitY && y < c.fitY + c.fitHeight;
            if (x >= c.outputWidth) {
                EXPECT_EQ(found, kPadding) << "padding written at " << x << "," << y;
                failures += found != kPadding;
                continue;
            }
            if (!inside) {
                EXPECT_EQ(found & 0xFFFFFFu, 0u) << "bar not black at " << x << "," << y;
                failures += (found & 0xFFFFFFu) != 0;
                continue;
            }
            for (int shift : {0, 8, 16, 24}) {
                const auto expected = static_cast<int>(
                    expectedPixel(picture, c.pictureWidth, c.pictureHeight, x - c.fitX, y - c.fitY,
                                  c.fitWidth, c.fitHeight, shift));
                const int difference = std::abs(channel(found, shift) - expected);
                EXPECT_LE(difference, kTolerance)
                    << "channel at bit " << shift << " of pixel " << x << "," << y << ": found "
                    << channel(found, shift) << ", expected " << expected;
                failures += difference > kTolerance;
            }
        }
    }
}

// The fastest code (AVX2 where the processor has it) and the baseline give the same pixels.
TEST(PictureScalerCodeTest, FastestAndBaselineCodeAgree) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto picture = testPicture(c.pictureWidth, c.pictureHeight);
        std::vector<std::vector<std::uint32_t>> outputs;
        for (const auto code : {PictureScaler::Code::fastest, PictureScaler::Code::baseline}) {
            PictureScaler scaler(c.pictureWidth, c.pictureHeight, code);
            outputs.emplace_back(static_cast<std::size_t>(c.pitch) * c.outputHeight, kPadding);
            scaler.scale(picture.data(), outputs.back().data(), c.outputWidth, c.outputHeight,
                         c.pitch);
        }
        const auto mismatch =
            std::mismatch(outputs[0].begin(), outputs[0].end(), outputs[1].begin());
        EXPECT_TRUE(mismatch.first == outputs[0].end())
            << "first difference at pixel " << (mismatch.first - outputs[0].begin());
    }
}

// Enlarged, the picture's corner texels land unfiltered on the corners of its place.
TEST(PictureScalerCornersTest, EnlargedPictureKeepsItsCornerTexels) {
    for (const Case& c : kCases) {
        if (c.fitWidth < static_cast<int>(c.pictureWidth) ||
            c.fitHeight < static_cast<int>(c.pictureHeight)) {
            continue;
        }
        SCOPED_TRACE(c.what);
        PictureScaler scaler(c.pictureWidth, c.pictureHeight);
        std::vector<std::uint32_t> output(static_cast<std::size_t>(c.pitch) * c.outputHeight);
        const auto picture = testPicture(c.pictureWidth, c.pictureHeight);
        scaler.scale(picture.data(), output.data(), c.outputWidth, c.outputHeight, c.pitch);
        auto at = [&](int x, int y) { return output[static_cast<std::size_t>(y) * c.pitch + x]; };
        const unsigned right = c.pictureWidth - 1;
        const unsigned bottom = c.pictureHeight - 1;
        const int fitRight = c.fitX + c.fitWidth - 1;
        const int fitBottom = c.fitY + c.fitHeight - 1;
        EXPECT_EQ(at(c.fitX, c.fitY), picture[0]);
        EXPECT_EQ(at(fitRight, c.fitY), picture[right]);
        EXPECT_EQ(at(c.fitX, fitBottom), picture[bottom * c.pictureWidth]);
        EXPECT_EQ(at(fitRight, fitBottom), picture[bottom * c.pictureWidth + right]);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, PictureScalerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.pictureWidth) + "x" +
                                    std::to_string(info.param.pictureHeight) + "_to_" +
                                    std::to_string(info.param.outputWidth) + "x" +
                                    std::to_string(info.param.outputHeight);
                         });

} // namespace
