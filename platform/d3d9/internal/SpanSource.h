// The source stage of a triangle's rows: something that produces the colour leaving the texture
// stages for a run of pixels of one row. The renderer picks one source per triangle.
// Private to platform/d3d9.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform::d3d9 {

class SpanSource {
public:
    // The source colours of `count` pixels of row y, starting at x0.
    virtual void produce(int y, int x0, int count, std::uint32_t* out) const = 0;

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
