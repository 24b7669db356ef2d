// The rasterizer's exact integer arithmetic: vertices snapped to 24.8 fixed point, floorDiv,
// ceilDiv and a stepper that gives floor((c + n·step) / k) for the rows n = 0, 1, 2, ... of a
// triangle while dividing only when it starts, carrying quotient and remainder from one row to
// the next. Header only; touches nothing. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Simd.h"

#include <cmath>
#include <cstdint>

namespace platform::d3d9 {

constexpr int kSubpixelBits = 8;
constexpr std::int64_t kSubpixelOne = std::int64_t(1) << kSubpixelBits;

// The nearest 24.8 fixed-point value of f, ties to even. The SSE2 conversion rounds as llrint
// does in the default rounding mode, without the call; the guard band keeps the value in range.
inline std::int64_t toFixed(float f) {
    const double scaled = double(f) * double(kSubpixelOne);
#if GRUMBLEFERN_D3D9_USE_SSE2 && defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(scaled));
#else
    return static_cast<std::int64_t>(std::llrint(scaled));
#endif
}

// floor(a / b) for b > 0.
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0) {
        --q;
    }
    return q;
}

// ceil(a / b) for b > 0.
inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return -floorDiv(-a, b);
}

// floor(c_n / k) for c_n = c + n·step, k > 0. Each step adds floor(step / k) to the quotient
// and step mod k to the remainder, and a remainder that reaches k carries one.
class FloorQuotientStepper {
public:
    FloorQuotientStepper() = default;
    FloorQuotientStepper(std::int64_t c, std::int64_t step, std::int64_t k)
        : quotient_(floorDiv(c, k)), remainder_(c - quotient_ * k),
          stepQuotient_(floorDiv(step, k)), stepRemainder_(step - stepQuotient_ * k), divisor_(k) {}

    std::int64_t quotient() const { return quotient_; }

    // Without a branch: whether a row carries follows the edge's slope, which a branch predictor
    // cannot learn from one small triangle to the next.
    void next() {
        remainder_ += stepRemainder_;
        const std::int64_t carries = -std::int64_t(remainder_ >= divisor_); // all ones or zero
        remainder_ -= divisor_ & carries;
        quotient_ += stepQuotient_ - carries;
    }

private:
    std::int64_t quotient_ = 0;
    std::int64_t remainder_ = 0; // 0 <= remainder_ < divisor_
    std::int64_t stepQuotient_ = 0;
    std::int64_t stepRemainder_ = 0; // 0 <= stepRemainder_ < divisor_
    std::int64_t divisor_ = 1;
};

} // namespace platform::d3d9
