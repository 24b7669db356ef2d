// The frame pacer: one sleep until a refresh interval has passed since the previous frame.
#include "platform/d3d9/internal/FramePacer.h"

#include <thread>

namespace platform::d3d9 {

namespace {

constexpr int kUnknownRefreshRate = 60;

} // namespace

FramePacer::Clock::duration FramePacer::intervalForRate(int refreshRate) {
    const int rate = refreshRate > 0 ? refreshRate : kUnknownRefreshRate;
    // Rounded up, so that the pace never exceeds the rate.
    const auto second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1));
    return Clock::duration((second.count() + rate - 1) / rate);
}

FramePacer::FramePacer(Clock::duration interval) : interval_(interval) {}

void FramePacer::wait() {
    if (started_) {
        std::this_thread::sleep_until(previous_ + interval_);
    }
    // Measured after the sleep, which may oversleep: the next interval counts from here.
    previous_ = Clock::now();
    started_ = true;
}

} // namespace platform::d3d9
