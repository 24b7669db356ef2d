// The compiled stage cascade against combineStages, colour by colour: whichever code the build
// selected (SSE2 or scalar) must give exactly its colours, for runs of every length around the
// vector width, every operation and argument, unknown operations and constant operands.
#include "platform/d3d9/internal/StageProgram.h"
#include "platform/d3d9/internal/Combiner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace platform::d3d9 {
namespace {

using Texels = std::array<std::uint32_t, kPipelineStages>;

// Takes operation, first and second argument for colour, then the same three for alpha. The
// remaining fields of the setup keep their defaults.
StageSetup stage(DWORD colorOp, DWORD colorArg1, DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1,
                 DWORD alphaArg2) {
    StageSetup s;
    s.colorOp = colorOp;
    s.colorArg1 = colorArg1;
    s.colorArg2 = colorArg2;
    s.alphaOp = alphaOp;
    s.alphaArg1 = alphaArg1;
    s.alphaArg2 = alphaArg2;
    return s;
}

// One cascade to compare: its stages in order, and where the second one gets its texel from.
struct Case {
    const char* what;
    std::vector<StageSetup> stages;
    bool secondSampled; // stage 1 reads a texel per pixel, not its constant
};

// The stage count follows the length of the case's list. Nothing checks it against the room in the
// pipeline, so a case must not list more stages than that holds.
PixelPipeline pipelineOf(const Case& c) {
    PixelPipeline pipeline;
    pipeline.stageCount = unsigned(c.stages.size());
    for (std::size_t s = 0; s < c.stages.size(); ++s) {
        pipeline.stages[s] = c.stages[s];
    }
    // Four different bytes, so a result that mixes up channels of the factor cannot pass by
    // chance.
    pipeline.textureFactor = 0x9C3A7F11u;
    return pipeline;
}

// Runs of random colours, with the extremes first.
std::vector<std::uint32_t> colours(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    // Rows made with different seeds still share these four colours, so the first four pixels
    // combine equal extremes: all inputs zero at pixel 0, all 255 at pixel 1. A count below four
    // still returns four colours.
    std::vector<std::uint32_t> out = {0u, 0xFFFFFFFFu, 0x00FF00FFu, 0xFF00FF00u};
    while (out.size() < count) {
        out.push_back(random());
    }
    return out;
}

// Runs each case through the compiled program and through combineStages, which works on one
// unpacked colour at a time, and demands equal bits. There is no tolerance, so a rounding
// difference of one in a single channel fails.
TEST(StageProgramTest, GivesTheColoursOfTheStageCascade) {
    constexpr DWORD kTex = D3DTA_TEXTURE, kDif = D3DTA_DIFFUSE, kCur = D3DTA_CURRENT;
    constexpr DWORD kFac = D3DTA_TFACTOR;
    constexpr DWORD kUnknownOp = 24; // an operation this device does not implement
    const Case cases[] = {
        {"texture modulated by the diffuse colour",
         {stage(D3DTOP_MODULATE, kTex, kCur, D3DTOP_MODULATE, kTex, kDif)},
         false},
        {"the image layer: texture colour, alpha times the factor",
         {stage(D3DTOP_SELECTARG1, kTex, kCur, D3DTOP_MODULATE, kTex, kFac)},
         false},
        {"second argument selected, alpha added",
         {stage(D3DTOP_SELECTARG2, kTex, kFac, D3DTOP_ADD, kDif, kTex)},
         false},
        {"unknown colour operation reads its first argument, disabled alpha keeps the diffuse",
         {stage(kUnknownOp, kDif, kTex, D3DTOP_DISABLE, kTex, kTex)},
         false},
        {"an environment map added to the modulated base, alpha passed on",
         {stage(D3DTOP_MODULATE, kTex, kCur, D3DTOP_MODULATE, kTex, kDif),
          stage(D3DTOP_ADD, kTex, kCur, D3DTOP_SELECTARG1, kCur, kTex)},
         true},
        {"a second stage with a constant texel modulating the current colour",
         {stage(D3DTOP_ADD, kTex, kDif, D3DTOP_SELECTARG2, kTex, kDif),
          stage(D3DTOP_MODULATE, kCur, kTex, D3DTOP_MODULATE, kTex, kCur)},
         false},
    };
    // 203 is 50 groups of four and three left over, so one run covers both whole groups and a
    // remainder.
    const std::vector<std::uint32_t> diffuse = colours(203, 1);
    const std::vector<std::uint32_t> texel0 = colours(203, 2);
    const std::vector<std::uint32_t> texel1 = colours(203, 3);
    // Stage 0 gets a row of texels in each case, so its constant plays no part. The one for stage
    // 1 has four different bytes, which exposes swapped channels.
    const Texels constants = {0, 0xC0804020u};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelPipeline pipeline = pipelineOf(c);
        StageProgram program;
        program.compile(pipeline, constants);
        std::array<const std::uint32_t*, kPipelineStages> texels{};
        texels[0] = texel0.data();
        // A null row tells the program to use the constant given to compile for that stage. The
        // expected value below must make the same choice.
        texels[1] = c.secondSampled ? texel1.data() : nullptr;
        // 1 and 3 stay below a group of four, 4 and 8 fill whole groups, and 5 leaves one pixel
        // over. One compiled program serves all of these runs, so a run must not depend on the one
        // before it.
        for (int count : {1, 3, 4, 5, 8, 203}) {
            // Sized to exactly the count, so a program that stored a whole group for a shorter run
            // would write past the end.
            std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
            program.run(count, diffuse.data(), 0, texels, out.data());
            for (std::size_t i = 0; i < out.size(); ++i) {
                std::array<Rgba, kPipelineStages> stageTexels{};
                stageTexels[0] = unpackColor(texel0[i]);
                stageTexels[1] = unpackColor(c.secondSampled ? texel1[i] : constants[1]);
                const std::uint32_t expected =
                    packColor(combineStages(pipeline, unpackColor(diffuse[i]), stageTexels));
                ASSERT_EQ(out[i], expected) << "pixel " << i << " of " << count;
            }
        }
    }
}

// Every pair of bytes through the modulation, in every channel at once.
TEST(StageProgramTest, ModulatesEveryPairOfBytesAsRoundedProductOver255) {
    PixelPipeline pipeline;
    pipeline.stageCount = 1;
    pipeline.stages[0] = stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE,
                               D3DTA_TEXTURE, D3DTA_DIFFUSE);
    StageProgram program;
    program.compile(pipeline, Texels{});
    std::vector<std::uint32_t> a(65536), b(65536), out(65536);
    // The high byte of i is one factor and the low byte the other, so 65536 pixels hold each
    // ordered pair once. For i = 0x8080 both are 128, and 128 * 128 / 255 = 64.25 must give 64 in
    // the four channels, 0x40404040.
    for (std::uint32_t i = 0; i < 65536; ++i) {
        // Multiplying a byte by 0x01010101 copies it into the four channels; no carry arises
        // because the byte is at most 255.
        a[i] = (i >> 8) * 0x01010101u;
        b[i] = (i & 0xFFu) * 0x01010101u;
    }
    std::array<const std::uint32_t*, kPipelineStages> texels{};
    texels[0] = b.data();
    program.run(65536, a.data(), 0, texels, out.data());
    for (std::uint32_t i = 0; i < 65536; ++i) {
        const std::uint32_t expected = std::uint32_t(mul255(int(i >> 8), int(i & 0xFFu)));
        ASSERT_EQ(out[i], expected * 0x01010101u) << (i >> 8) << " times " << (i & 0xFFu);
        // Holds the packed helper to the same table, which lets the next test use it for its
        // expected colours.
        ASSERT_EQ(modulatePacked(a[i], b[i]), expected * 0x01010101u);
    }
}

// A constant diffuse colour (null row) reads as that colour at every pixel.
TEST(StageProgramTest, ConstantDiffuseStandsForEveryPixel) {
    PixelPipeline pipeline;
    pipeline.stageCount = 1;
    // Colour is modulated while alpha is selected straight from the diffuse, so both ways of
    // reading the constant are covered.
    pipeline.stages[0] = stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                               D3DTA_DIFFUSE, D3DTA_TEXTURE);
    StageProgram program;
    program.compile(pipeline, Texels{});
    // Nine pixels are two groups of four and one left over, so the constant must reach the
    // remainder as well.
    const std::vector<std::uint32_t> texel = colours(9, 4);
    std::array<const std::uint32_t*, kPipelineStages> texels{};
    texels[0] = texel.data();
    std::vector<std::uint32_t> out(9);
    program.run(9, nullptr, 0x80FF8000u, texels, out.data());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Alpha is the constant's own 0x80, and the mask drops the alpha that modulatePacked
        // computes. Pixel 1, a texel of 0xFFFFFFFF, therefore gives 0x80FF8000.
        EXPECT_EQ(out[i], 0x80000000u | (modulatePacked(texel[i], 0x80FF8000u) & 0xFFFFFFu));
    }
}

} // namespace
} // namespace platform::d3d9
