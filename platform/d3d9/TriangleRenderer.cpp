// Chooses the stages of one triangle and runs them row by row, in chunks that fit on the stack.
#include "platform/d3d9/internal/TriangleRenderer.h"

#include "platform/d3d9/internal/Combiner.h"

#include <algorithm>
#include <array>

namespace platform::d3d9 {

// Prepares one triangle by picking a depth stage, a colour source and a writer, then fills its
// rows through them. The order matters: fog alters or wraps the source already chosen, and the
// writer depends on whether the colour is still constant after fog. When the depth setup reports
// that nothing can pass, neither source nor writer is chosen, so no rows may be filled. Short rows
// may be gathered and shaded together later, which is why finish must follow the last row.
TriangleRenderer::TriangleRenderer(const RenderTarget& target, const PixelPipeline& pipeline,
                                   const RasterVertex& v0, const RasterVertex& v1,
                                   const RasterVertex& v2, const PlaneBuilder& planes, int minX,
                                   int minY, int maxX, int maxY)
    : target_(target) {
    buildShading(shading_, pipeline, v0, v1, v2, planes);
    nothing_ = !depth_.setUp(target, pipeline, shading_, v0, v1, v2, planes);
    if (nothing_) {
        return;
    }
    chooseSource(minX, minY, maxX, maxY);
    addFog(pipeline, v0, v1, v2, planes);
    chooseWriter(pipeline);
    gathers_ = source_->gathersRuns() && writer_->readsSource();
}

void TriangleRenderer::addFog(const PixelPipeline& pipeline, const RasterVertex& v0,
                              const RasterVertex& v1, const RasterVertex& v2,
                              const PlaneBuilder& planes) {
    if (pipeline.fog.kind == FogKind::Off || !fog_.setUp(pipeline, shading_, v0, v1, v2, planes)) {
        return;
    }
    if (shading_.constant && fog_.uniform()) {
        // One colour and one fog factor: the fogged colour is still one colour.
        shading_.constantColor = fog_.applyUniform(shading_.constantColor);
        // source_ already points at constant_, so replacing its value is enough; chooseWriter
        // later reads the updated shading_.constantColor.
        constant_ = ConstantSpan(shading_.constantColor);
        return;
    }
    // The wrap must come before source_ is redirected, or the fog would wrap itself.
    fog_.wrap(source_);
    source_ = &fog_;
    // shading_.constant can still be true here, so this flag is what stops chooseWriter from
    // folding the colour into a constant.
    fogPerPixel_ = true;
}

// Tries the most specialised source first. Each setUp both tests and prepares its source, and the
// lookup table is built only once one has accepted. The last two branches cannot refuse, so a
// source is always set.
void TriangleRenderer::chooseSource(int minX, int minY, int maxX, int maxY) {
    if (shading_.constant) {
        constant_ = ConstantSpan(shading_.constantColor);
        source_ = &constant_;
    } else if (texelCopy_.setUp(shading_, minX, minY, maxX, maxY)) {
        buildLookup(shading_);
        source_ = &texelCopy_;
    } else if (affine_.setUp(shading_)) {
        buildLookup(shading_);
        source_ = &affine_;
    } else if (shading_.pipeline->generalPathOnly) {
        source_ = &general_;
    } else {
        generalRow_.setUp();
        source_ = &generalRow_;
    }
}

void TriangleRenderer::chooseWriter(const PixelPipeline& pipeline) {
    const BlendFactors factors = resolveBlend(pipeline.srcBlend, pipeline.destBlend);
    const bool constantColor = shading_.constant && !fogPerPixel_;
    if (!pipeline.blend) {
        if (constantColor) {
            constantWriter_ = ConstantWriter(shading_.constantColor);
            writer_ = &constantWriter_;
        } else {
            writer_ = &store_;
        }
        return;
    }
    // The full blend is the default; the cases below replace it only when the source term is one
    // value for the whole triangle.
    blend_ = BlendWriter(factors, pipeline.blendFactor);
    writer_ = &blend_;
    if (!constantColor || factorReadsDestination(factors.src)) {
        return;
    }
    // src · srcFactor is the same everywhere: with a destination factor of ONE or ZERO the blend
    // is a saturating add or a store of that term.
    const Rgba src = unpackColor(shading_.constantColor);
    // The empty destination colour has no effect, because factors that read the destination have
    // already returned.
    const Rgba factor = blendFactor(factors.src, pipeline.blendFactor, src, Rgba{});
    // For example, a channel of 200 with factor 128 gives (25600 + 127) / 255 = 100.
    const Rgba term = {div255(src.r * factor.r), div255(src.g * factor.g), div255(src.b * factor.b),
                       div255(src.a * factor.a)};
    if (factors.dest == D3DBLEND_ONE) {
        add_ = AddWriter(packColor(term));
        writer_ = &add_;
    } else if (factors.dest == D3DBLEND_ZERO) {
        constantWriter_ = ConstantWriter(packColor(term));
        writer_ = &constantWriter_;
    }
}

void TriangleRenderer::fillRow(int y, int x0, int x1) {
    // Wider spans are written at once, possibly ahead of rows still gathered, which is harmless
    // while the spans of a triangle do not overlap.
    if (gathers_ && x1 - x0 <= kGatherPixels) {
        gatherRow(y, x0, x1);
        return;
    }
    constexpr int kChunk = 256;
    std::uint32_t* colorRow = target_.color + std::size_t(y) * target_.width;
    std::array<std::uint32_t, kChunk> src;
    std::array<std::uint8_t, kChunk> pass;
    const bool readsSource = writer_->readsSource();
    const bool storesSource = writer_->storesSource();
    // x1 is exclusive: a span from 10 to 600 runs as 256 pixels at 10, 256 at 266 and 78 at 522.
    for (int start = x0; start < x1; start += kChunk) {
        const int count = std::min(kChunk, x1 - start);
        bool any = true;
        const std::uint8_t* mask = depth_.run(y, start, count, pass.data(), any);
        if (!any) {
            // Only this chunk is hidden; later ones may still pass.
            continue;
        }
        if (!readsSource) {
            // Such a writer needs no source colours, so shading is skipped and null is passed.
            writer_->write(colorRow + start, nullptr, mask, count);
        } else if (mask == nullptr && storesSource) {
            // produce fills every pixel it is given and takes no mask, so this shortcut needs a
            // chunk that passed completely.
            source_->produce(y, start, count, colorRow + start); // straight into the colour buffer
        } else {
            source_->produce(y, start, count, src.data());
            writer_->write(colorRow + start, src.data(), mask, count);
        }
    }
}

void TriangleRenderer::gatherRow(int y, int x0, int x1) {
    const int count = x1 - x0;
    if (gathered_ + count > kGatherPixels || runCount_ == kGatherPixels) {
        // Flushing comes before the depth test because it resets gathered_, which decides where
        // the verdicts go in pass_.
        writeGathered();
    }
    bool any = true;
    // Depth is tested and written now, while the colours wait for writeGathered.
    const std::uint8_t* mask = depth_.run(y, x0, count, pass_.data() + gathered_, any);
    if (!any) {
        // gathered_ has not advanced, so the next run reuses this part of pass_.
        return;
    }
    runs_[std::size_t(runCount_)] = {y, x0, count};
    // A null mask means every pixel passed and pass_ may hold no verdicts for the run, so that has
    // to be remembered.
    runMasked_[std::size_t(runCount_)] = mask != nullptr;
    ++runCount_;
    gathered_ += count;
}

void TriangleRenderer::writeGathered() {
    if (runCount_ == 0) {
        return;
    }
    // Colours come back packed run after run, in step with pass_: runs of 3, 5 and 2 pixels start
    // at offsets 0, 3 and 8.
    source_->produceRuns(runs_.data(), runCount_, colors_.data());
    int offset = 0;
    for (int r = 0; r < runCount_; ++r) {
        const RowRun& run = runs_[std::size_t(r)];
        std::uint32_t* colorRow =
            target_.color + std::size_t(run.y) * target_.width + std::size_t(run.x0);
        const std::uint8_t* mask = runMasked_[std::size_t(r)] ? pass_.data() + offset : nullptr;
        writer_->write(colorRow, colors_.data() + offset, mask, run.count);
        offset += run.count;
    }
    runCount_ = 0;
    gathered_ = 0;
}

// Calling this with nothing gathered, or twice, does no work, since writeGathered returns when
// there are no runs.
void TriangleRenderer::finish() {
    writeGathered();
}

} // namespace platform::d3d9
