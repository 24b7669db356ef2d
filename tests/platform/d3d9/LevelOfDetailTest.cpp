// Levels of detail of many pixels against levelOfDetailOfSquare one by one: each must read the
// same mips, for squared footprints spread over every float, those whose exact level of detail
// lies within a few units in the last place of a step of chooseMip (the multiples of 1/512, the
// snap to 0 at 1/1000 and the limit of 64), zero, subnormals, infinity, NaN and negative values,
// for every count a group of four leaves over and with the results written over their inputs.
#include "platform/d3d9/internal/LevelOfDetail.h"
#include "tests/platform/d3d9/SameMip.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace platform::d3d9 {
namespace {

float fromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Every float from `from` `steps` units in the last place either way.
void addNeighbours(std::vector<float>& squares, float from, int steps) {
    float below = from, above = from;
    squares.push_back(from);
    for (int i = 0; i < steps; ++i) {
        below = std::nextafter(below, -std::numeric_limits<float>::infinity());
        above = std::nextafter(above, std::numeric_limits<float>::infinity());
        squares.push_back(below);
        squares.push_back(above);
    }
}

// The squared footprint whose exact level of detail is `lod`, to a float's precision.
float squareOfLevel(double lod) {
    return float(std::exp2(2.0 * lod));
}

void expectTheMipsOfLevelOfDetailOfSquare(const std::vector<float>& squares) {
    std::vector<float> lod(squares.size());
    levelsOfDetailOfSquares(squares.data(), int(squares.size()), lod.data());
    for (std::size_t i = 0; i < squares.size(); ++i) {
        ASSERT_TRUE(chooseTheSameMips(lod[i], levelOfDetailOfSquare(squares[i])))
            << "squared footprint " << squares[i] << " (bits " << std::hex <<
            [&] {
                std::uint32_t bits;
                std::memcpy(&bits, &squares[i], sizeof bits);
                return bits;
            }()
            << std::dec << ", at " << i << ")";
    }
}

TEST(LevelOfDetailTest, ReadsTheMipsOfLevelOfDetailOfSquare) {
    std::vector<float> squares;
    for (std::uint64_t bits = 0; bits <= 0xFF800000u; bits += 4099) { // both signs, NaNs too
        squares.push_back(fromBits(std::uint32_t(bits)));
    }
    expectTheMipsOfLevelOfDetailOfSquare(squares);
}

TEST(LevelOfDetailTest, ReadsTheMipsNextToEveryStepOfChooseMip) {
    std::vector<float> squares;
    for (int cell = -4 * 512; cell <= 66 * 512; ++cell) {
        addNeighbours(squares, squareOfLevel(cell / 512.0), 6);
    }
    for (double lod : {1.0 / 1000.0, -1.0 / 1000.0, 0.0, 64.0, -63.0}) {
        addNeighbours(squares, squareOfLevel(lod), 300);
    }
    expectTheMipsOfLevelOfDetailOfSquare(squares);
}

TEST(LevelOfDetailTest, ReadsTheMipsOfSpecialValuesAtEveryPlaceInAGroup) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> special = {0.0f,
                                        -0.0f,
                                        -1.0f,
                                        std::numeric_limits<float>::denorm_min(),
                                        std::numeric_limits<float>::min(),
                                        std::numeric_limits<float>::max(),
                                        inf,
                                        -inf,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        4.0f,
                                        1.0f};
    for (std::size_t count = 0; count <= special.size(); ++count) {
        SCOPED_TRACE(count);
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::vector<float> squares(count);
            for (std::size_t i = 0; i < count; ++i) {
                squares[i] = special[(i + shift) % special.size()];
            }
            expectTheMipsOfLevelOfDetailOfSquare(squares);
            std::vector<float> inPlace = squares;
            levelsOfDetailOfSquares(inPlace.data(), int(count), inPlace.data());
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_TRUE(chooseTheSameMips(inPlace[i], levelOfDetailOfSquare(squares[i])));
            }
        }
    }
}

} // namespace
} // namespace platform::d3d9
