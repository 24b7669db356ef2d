// The capture of grumblefern-view's orbit round a scene: the same headless device, frame timing
// and sinks as the demo's capture, the orbit camera turned by the frame's time alone, so every
// run gives the same frames. The sound is silence of the frames' length.
#pragma once

#include "tools/capture/CaptureOptions.h"
#include "tools/capture/CaptureRun.h"
#include "tools/capture/CaptureSink.h"

#include <cstdint>
#include <memory>

namespace capture {

// One full turn of the orbit takes this long.
constexpr double kOrbitTurnSeconds = 12.0;

// The orbit's yaw at video frame `index`: a whole turn every kOrbitTurnSeconds, from the front.
float orbitYawAt(std::uint64_t index, int fps);

// One orbit capture, prepared before anything is written: the scene loaded on a headless device.
class OrbitCapture {
public:
    // Loads options.scene (a file on disk or a content name, as the viewer takes it). Throws
    // UsageError when the options give no frame, std::string when the scene cannot be read.
    explicit OrbitCapture(const CaptureOptions& options);
    ~OrbitCapture();
    OrbitCapture(const OrbitCapture&) = delete;
    OrbitCapture& operator=(const OrbitCapture&) = delete;

    // Records from options.fromSeconds for options.seconds (one turn when absent). Throws
    // std::string on any failure. Returns the frames written.
    std::uint64_t run(CaptureSink& sink, const ProgressReport& progress);

private:
    struct Viewer;
    std::unique_ptr<Viewer> orbit;
    int fps;
    int scale;
    std::uint64_t first = 0; // index of the first frame written
    std::uint64_t last = 0;  // index after the last frame written
};

// Prepares an orbit capture and runs it.
std::uint64_t runSceneCapture(const CaptureOptions& options, CaptureSink& sink,
                              const ProgressReport& progress);

} // namespace capture
