// The general source a run at a time: the same attributes, levels of detail and samples as
// GeneralSpan, pixel for pixel, but the stages combined by the triangle's compiled StageProgram
// over the whole run of pixels, or over the runs of several rows at once. Used for every
// triangle no faster source takes.
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/SpanSource.h"
#include "platform/d3d9/internal/StageProgram.h"
#include "platform/d3d9/internal/TriangleShading.h"

namespace platform::d3d9 {

class GeneralRowSpan final : public SpanSource {
public:
    explicit GeneralRowSpan(const TriangleShading& shading) : shading_(shading) {}
    void setUp();
    void produce(int y, int x0, int count, std::uint32_t* out) const override;
    bool gathersRuns() const override { return true; }
    void produceRuns(const RowRun* runs, int runCount, std::uint32_t* out) const override;

private:
    // The pixels at (x[i], y[i]) for i < count.
    void produceChunk(const double* x, const double* y, int count, std::uint32_t* out) const;

    const TriangleShading& shading_;
    StageProgram program_;
    std::uint32_t constantDiffuse_ = 0;
};

} // namespace platform::d3d9
