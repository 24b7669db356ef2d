// The general source a run at a time. Attributes are evaluated from their planes at every pixel
// exactly as GeneralSpan evaluates them (no stepping), so the two give the same pixels, however
// the pixels are gathered into runs.
#include "platform/d3d9/internal/GeneralRowSpan.h"

#include "platform/d3d9/internal/PixelAttributes.h"
#include "platform/d3d9/internal/RowSampler.h"

#include <algorithm>
#include <array>

namespace platform::d3d9 {

namespace {

// Pixels whose attributes, diffuse colours and texels are kept on the stack: as many as the
// renderer gathers from the rows of a triangle, so that their groups of four run on unbroken.
constexpr int kChunk = 256;
// Coordinates written a step when runs are laid out.
constexpr int kFillStep = 4;

} // namespace

// Runs before any produce call: produceChunk relies on the compiled program and the packed
// constant diffuse that are filled in here.
void GeneralRowSpan::setUp() {
    std::array<std::uint32_t, kPipelineStages> constantTexels{};
    for (unsigned s = 0; s < kPipelineStages; ++s) {
        constantTexels[s] = packColor(shading_.texels[s]);
    }
    program_.compile(*shading_.pipeline, constantTexels);
    constantDiffuse_ = packColor(shading_.diffuse);
}

void GeneralRowSpan::produce(int y, int x0, int count, std::uint32_t* out) const {
    const RowRun run{y, x0, count};
    produceRuns(&run, 1, out);
}

void GeneralRowSpan::produceRuns(const RowRun* runs, int runCount, std::uint32_t* out) const {
    // Room for the last step of a run to write past the chunk's end.
    std::array<double, kChunk + kFillStep> x, y;
    int filled = 0;
    for (int r = 0; r < runCount; ++r) {
        const RowRun& run = runs[r];
        for (int start = 0; start < run.count; start += kChunk) {
            const int count = std::min(kChunk, run.count - start);
            if (filled + count > kChunk) {
                produceChunk(x.data(), y.data(), filled, out);
                out += filled;
                filled = 0;
            }
            // Four coordinates a step, so that a short run takes one; the next run or the end of
            // the chunk drops what a step writes past the run.
            for (int i = 0; i < count; i += kFillStep) {
                for (int k = 0; k < kFillStep; ++k) {
                    x[std::size_t(filled + i + k)] = double(run.x0 + start + i + k);
                    y[std::size_t(filled + i + k)] = double(run.y);
                }
            }
            filled += count;
        }
    }
    if (filled > 0) {
        produceChunk(x.data(), y.data(), filled, out);
    }
}

void GeneralRowSpan::produceChunk(const double* x, const double* y, int count,
                                  std::uint32_t* out) const {
    const TriangleShading& s = shading_;
    std::array<double, kChunk> w;
    pixelWs(s, x, y, count, w.data());
    std::array<std::uint32_t, kChunk> diffuse;
    if (!s.diffuseConstant) {
        pixelDiffuses(s, x, y, w.data(), count, diffuse.data());
    }
    std::array<std::array<std::uint32_t, kChunk>, kPipelineStages> texels;
    std::array<const std::uint32_t*, kPipelineStages> texelRows{};
    for (unsigned k = 0; k < s.sampledCount; ++k) {
        const SampledStage& sampled = s.sampled[k];
        const StageSetup& stage = s.pipeline->stages[sampled.stage];
        std::uint32_t* row = texels[sampled.stage].data();
        std::array<float, kChunk> u, v, lod;
        pixelTexCoords(s, sampled, x, y, w.data(), count, u.data(), v.data(), lod.data());
        sampleRow(stage, *sampled.image, u.data(), v.data(), lod.data(), count, row);
        texelRows[sampled.stage] = row;
    }
    program_.run(count, s.diffuseConstant ? nullptr : diffuse.data(), constantDiffuse_, texelRows,
                 out);
}

} // namespace platform::d3d9
