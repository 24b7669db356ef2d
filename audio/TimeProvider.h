// The source of music time in seconds that the demo's timeline reads once per frame.
#pragma once

class TimeProvider {
public:
    virtual float getTime() = 0;

protected:
    // Providers are held by value or destroyed through their concrete type, never through this one.
    TimeProvider() = default;
    TimeProvider(const TimeProvider&) = default;
    TimeProvider& operator=(const TimeProvider&) = default;
    ~TimeProvider() = default;
};
