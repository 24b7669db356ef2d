// The general source's runs against the general source pixel by pixel: a perspective triangle's
// diffuse colour modulated by a trilinear texture must come out the same however its pixels are
// handed over: one long row, runs of several rows that fill more than one chunk, runs that end
// anywhere in a group of four, and a row longer than a chunk among short ones.
#include "platform/d3d9/internal/GeneralRowSpan.h"
#include "platform/d3d9/internal/GeneralSpan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace platform::d3d9 {
namespace {

TextureImage noiseTexture() {
    std::mt19937 random(3);
    TextureImage image;
    for (unsigned i = 0, edge = 64; i < fullMipLevelCount(64, 64); ++i, edge /= 2) {
        image.levels.push_back({edge, edge, std::vector<std::uint32_t>(std::size_t(edge) * edge)});
    }
    for (std::uint32_t& texel : image.levels[0].texels) {
        texel = random();
    }
    buildMipChain(image);
    image.analyse();
    return image;
}

RasterVertex vertex(float x, float y, float rhw, float red, float u, float v) {
    RasterVertex at;
    at.x = x;
    at.y = y;
    at.z = 0.5f;
    at.rhw = rhw;
    at.color = {red, 128.0f, 255.0f - red, 255.0f};
    at.tex[0] = {u, v};
    return at;
}

TEST(GeneralRowSpanTest, RunsGiveThePixelsOfTheGeneralSource) {
    const TextureImage texture = noiseTexture();
    PixelPipeline pipeline;
    pipeline.stageCount = 1;
    StageSetup& stage = pipeline.stages[0];
    stage.colorOp = D3DTOP_MODULATE;
    stage.colorArg2 = D3DTA_DIFFUSE;
    stage.alphaOp = D3DTOP_SELECTARG1;
    stage.texture = &texture;
    stage.minFilter = stage.magFilter = stage.mipFilter = D3DTEXF_LINEAR;
    // A large triangle in strong perspective, so that levels of detail vary across it.
    const RasterVertex v0 = vertex(0, 0, 1.0f, 255, 0, 0);
    const RasterVertex v1 = vertex(640, 0, 0.1f, 0, 40, 0);
    const RasterVertex v2 = vertex(0, 480, 0.5f, 128, 0, 12);
    const PlaneBuilder planes{0, 0, 640, 0, 0, 480, 1.0 / (640.0 * 480.0)};
    TriangleShading shading;
    buildShading(shading, pipeline, v0, v1, v2, planes);
    ASSERT_EQ(shading.sampledCount, 1u);
    GeneralRowSpan rows(shading);
    rows.setUp();
    const GeneralSpan reference(shading);

    struct Case {
        const char* what;
        std::vector<RowRun> runs;
    };
    std::vector<RowRun> manyShort;
    for (int y = 0; y < 120; ++y) {
        manyShort.push_back({y, 3 * y % 17, 1 + y % 7}); // 1 to 7 pixels: over two chunks
    }
    std::vector<RowRun> longAmongShort = {{5, 2, 3}, {6, 0, 600}, {7, 9, 5}, {8, 1, 255}};
    const Case cases[] = {
        {"one row longer than a chunk", {{10, 0, 640}}},
        {"short runs of many rows", manyShort},
        {"a long row among short ones", longAmongShort},
        {"runs that fill a chunk exactly", {{1, 0, 256}, {2, 0, 256}, {3, 5, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int total = 0;
        for (const RowRun& run : c.runs) {
            total += run.count;
        }
        const auto pixels = static_cast<std::size_t>(total);
        std::vector<std::uint32_t> got(pixels), want(pixels);
        rows.produceRuns(c.runs.data(), int(c.runs.size()), got.data());
        std::uint32_t* at = want.data();
        for (const RowRun& run : c.runs) {
            reference.produce(run.y, run.x0, run.count, at);
            at += run.count;
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << "pixel " << i << " of " << total;
        }
    }
}

} // namespace
} // namespace platform::d3d9
