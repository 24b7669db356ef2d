// The source stage of a triangle's rows: something that produces the colour leaving the texture
// stages for a run of pixels of one row, or for several runs at once when its cost is per call
// rather than per pixel. The renderer picks one source per triangle.
// Private to platform/d3d9.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform::d3d9 {

// `count` pixels of row y, starting at x0. Left uninitialised by default: the renderer keeps a
// table of them for every triangle and fills only what it uses.
struct RowRun {
    int y;
    int x0;
    int count;
};

class SpanSource {
public:
    // The source colours of `count` pixels of row y, starting at x0.
    virtual void produce(int y, int x0, int count, std::uint32_t* out) const = 0;

    // True when produceRuns costs less than producing its runs one by one: the renderer then
    // gathers the runs of several rows of a triangle before asking for their colours.
    virtual bool gathersRuns() const { return false; }
    // The source colours of every run, one run after the other.
    virtual void produceRuns(const RowRun* runs, int runCount, std::uint32_t* out) const {
        for (int i = 0; i < runCount; ++i) {
            produce(runs[i].y, runs[i].x0, runs[i].count, out);
            out += runs[i].count;
        }
    }

protected:
    ~SpanSource() = default;
};

// One colour for the whole triangle.
class ConstantSpan final : public SpanSource {
public:
    explicit ConstantSpan(std::uint32_t color) : color_(color) {}
    void produce(int, int, int count, std::uint32_t* out) const override {
        std::fill(out, out + count, color_);
    }

private:
    std::uint32_t color_;
};

} // namespace platform::d3d9
