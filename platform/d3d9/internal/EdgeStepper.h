// Exact integer floors of quotients for the rasterizer's edge walk: floorDiv, ceilDiv and a
// stepper that gives floor((c + n·step) / k) for the rows n = 0, 1, 2, ... of a triangle while
// dividing only when it starts, carrying quotient and remainder from one row to the next.
// Header only; touches nothing. Private to platform/d3d9.
#pragma once

#include <cstdint>

namespace platform::d3d9 {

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

    void next() {
        quotient_ += stepQuotient_;
        remainder_ += stepRemainder_;
        if (remainder_ >= divisor_) {
            remainder_ -= divisor_;
            ++quotient_;
        }
    }

private:
    std::int64_t quotient_ = 0;
    std::int64_t remainder_ = 0; // 0 <= remainder_ < divisor_
    std::int64_t stepQuotient_ = 0;
    std::int64_t stepRemainder_ = 0; // 0 <= stepRemainder_ < divisor_
    std::int64_t divisor_ = 1;
};

} // namespace platform::d3d9
