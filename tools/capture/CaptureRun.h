// One capture: the demo's own start-up, update and drawing on a headless device with the driven
// audio output, the music moved forward by exactly 44100 ÷ fps sample frames a frame, every
// picture and every sample handed to a sink.
#pragma once

#include "tools/capture/CaptureOptions.h"
#include "tools/capture/CaptureSink.h"

#include <cstdint>
#include <functional>

namespace capture {

// The tick count the flicker's random generator is seeded with, so two captures are identical.
constexpr unsigned kCaptureSeed = 20261215;

// Sample frames from the start of the capture to the start of video frame `index`.
std::uint64_t sampleFramesBefore(std::uint64_t index, int fps);

// Called after every captured frame with (frames done, frames in all).
using ProgressReport = std::function<void(std::uint64_t, std::uint64_t)>;

// Runs the demo from the music's start, skips to options.fromSeconds (drawing but not writing
// those frames, so flashes, flickers and the banner are where a viewer would see them), then
// captures. Throws std::string on any failure. Returns the number of frames written.
std::uint64_t runCapture(const CaptureOptions& options, CaptureSink& sink,
                         const ProgressReport& progress);

} // namespace capture
