// Keeps presentation from running faster than the display refreshes when the SDL renderer does
// not wait for the vertical blank itself (a software or off-screen renderer, or one whose vsync
// flag is not honoured): each wait returns at least one refresh interval after the previous one.
// Touches nothing but the steady clock; private to platform/d3d9.
#pragma once

#include <chrono>

namespace platform::d3d9 {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // The interval of a display refreshing `refreshRate` times a second; 60 Hz when the rate is
    // unknown (zero or negative, as SDL reports it for displays it cannot ask).
    static Clock::duration intervalForRate(int refreshRate);

    explicit FramePacer(Clock::duration interval);

    // Returns at once the first time; after that, no earlier than one interval after the
    // previous call returned. A frame that took longer than the interval does not wait at all,
    // and later frames do not hurry to make up for it.
    void wait();

    Clock::duration interval() const { return interval_; }

private:
    Clock::duration interval_;
    Clock::time_point previous_{};
    bool started_ = false;
};

} // namespace platform::d3d9
