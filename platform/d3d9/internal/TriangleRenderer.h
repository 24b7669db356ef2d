// Fills the rows of one triangle through three stages chosen once per triangle from the pixel
// pipeline: the depth stage, a span source (constant, texel-aligned copy, affine stepper, the
// general source a row at a time or, when forced, pixel by pixel; followed by the fog stage when
// the draw has fog) and a writer (store, constant, add, blend). drawTriangle (Rasterizer.cpp) sets
// up the edges and hands it each row's span, then calls finish. A source whose cost is per call
// gets the depth-tested runs of several rows at once; their colours are written when it has
// produced them (the pixels of one triangle never overlap, so the order does not matter).
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/AffineSpan.h"
#include "platform/d3d9/internal/DepthStage.h"
#include "platform/d3d9/internal/FogStage.h"
#include "platform/d3d9/internal/GeneralRowSpan.h"
#include "platform/d3d9/internal/GeneralSpan.h"
#include "platform/d3d9/internal/Pipeline.h"
#include "platform/d3d9/internal/SpanSource.h"
#include "platform/d3d9/internal/SpanWriter.h"
#include "platform/d3d9/internal/TexelCopySpan.h"
#include "platform/d3d9/internal/TriangleShading.h"

#include <array>
#include <cstdint>

namespace platform::d3d9 {

class TriangleRenderer {
public:
    TriangleRenderer(const RenderTarget& target, const PixelPipeline& pipeline,
                     const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                     const PlaneBuilder& planes, int minX, int minY, int maxX, int maxY);
    TriangleRenderer(const TriangleRenderer&) = delete;
    TriangleRenderer& operator=(const TriangleRenderer&) = delete;

    bool drawsNothing() const { return nothing_; }
    void fillRow(int y, int x0, int x1);
    // Writes the rows still gathered; called once after the last row.
    void finish();

private:
    static constexpr int kGatherPixels = 256;

    void gatherRow(int y, int x0, int x1);
    void writeGathered();
    void chooseSource(int minX, int minY, int maxX, int maxY);
    void chooseWriter(const PixelPipeline& pipeline);
    void addFog(const PixelPipeline& pipeline, const RasterVertex& v0, const RasterVertex& v1,
                const RasterVertex& v2, const PlaneBuilder& planes);

    const RenderTarget& target_;
    TriangleShading shading_;
    DepthStage depth_;
    bool nothing_ = false;

    GeneralSpan general_{shading_};
    TexelCopySpan texelCopy_;
    GeneralRowSpan generalRow_{shading_};
    AffineSpan affine_{general_};
    ConstantSpan constant_{0};
    const SpanSource* source_ = &general_;
    FogStage fog_;
    bool fogPerPixel_ = false; // the source is wrapped in fog_: its colour is not constant

    StoreWriter store_;
    ConstantWriter constantWriter_{0};
    AddWriter add_{0};
    BlendWriter blend_{{D3DBLEND_ONE, D3DBLEND_ZERO}, 0};
    const SpanWriter* writer_ = &store_;

    // The gathered runs, their pixels' depth verdicts and colours, one run after another.
    bool gathers_ = false;
    int runCount_ = 0;
    int gathered_ = 0; // pixels
    std::array<RowRun, kGatherPixels> runs_;
    std::array<bool, kGatherPixels> runMasked_; // false: every pixel of the run passed
    std::array<std::uint8_t, kGatherPixels> pass_;
    std::array<std::uint32_t, kGatherPixels> colors_;
};

} // namespace platform::d3d9
