// One capture: the demo's own start-up, update and drawing on a headless device with the driven
// audio output, the music moved forward by exactly 44100 ÷ fps sample frames a frame, every
// picture and every sample handed to a sink.
#pragma once

#include "tools/capture/CaptureOptions.h"
#include "tools/capture/CaptureSink.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace capture {

// The tick count the flicker's random generator is seeded with, so two captures are identical.
constexpr unsigned kCaptureSeed = 20261215;

// Sample frames from the start of the capture to the start of video frame `index`.
std::uint64_t sampleFramesBefore(std::uint64_t index, int fps);

// Called after every captured frame with (frames done, frames in all).
using ProgressReport = std::function<void(std::uint64_t, std::uint64_t)>;

// One capture, prepared before anything is written: the demo started on a headless device with
// the driven output, and the frames to capture worked out against the music's length.
class Capture {
public:
    // Throws UsageError when the options ask for no frame at all (a start at or past the end of
    // the music, or a length shorter than one frame), std::string when the demo cannot start.
    explicit Capture(const CaptureOptions& options);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Runs the demo from the music's start, skips to options.fromSeconds (drawing but not
    // writing those frames, so flashes, flickers and the banner are where a viewer would see
    // them), then captures. Throws std::string on any failure. Returns the frames written.
    std::uint64_t run(CaptureSink& sink, const ProgressReport& progress);

private:
    struct Demo;
    std::unique_ptr<Demo> demo;
    int fps;
    int scale;
    std::uint64_t first = 0; // index of the first frame written
    std::uint64_t last = 0;  // index after the last frame written
};

// Prepares a capture and runs it.
std::uint64_t runCapture(const CaptureOptions& options, CaptureSink& sink,
                         const ProgressReport& progress);

} // namespace capture
