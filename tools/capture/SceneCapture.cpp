// The orbit capture loop: yaw from the frame index, one frame drawn by the viewer's scene view,
// read back and handed to the sink with its share of silence.
#include "tools/capture/SceneCapture.h"

#include "engine/resources/GlobalDevice.h"
#include "platform/d3d9/D3D9Readback.h"
#include "tools/view/SceneView.h"
#include "tools/view/ViewerOptions.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace capture {

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

// A device of the demo's size with no window, set as g_device for as long as it lives.
class OrbitDevice {
public:
    OrbitDevice() : saved(g_device) { g_device = device.get(); }
    ~OrbitDevice() {
        device.get()->EvictManagedResources();
        g_device = saved;
    }
    OrbitDevice(const OrbitDevice&) = delete;
    OrbitDevice& operator=(const OrbitDevice&) = delete;

private:
    IDirect3DDevice9* saved;
    platform::d3d9::WindowlessDevice device{kWidth, kHeight};
};

} // namespace

float orbitYawAt(std::uint64_t index, int fps) {
    const double turns = static_cast<double>(index) / (fps * kOrbitTurnSeconds);
    return static_cast<float>(2.0 * std::numbers::pi * (turns - std::floor(turns)));
}

// The viewer as the capture runs it: the device first, the scene on it, gone in reverse.
struct OrbitCapture::Viewer {
    explicit Viewer(const std::string& sceneName) : view(sceneName) {
        view.selectCamera(viewer::SceneView::kOrbit);
    }
    OrbitDevice device;
    viewer::SceneView view;
};

namespace {

std::string sceneNameFor(const CaptureOptions& options) {
    viewer::ViewerOptions viewerOptions;
    viewerOptions.scene = *options.scene;
    return viewer::useSceneSource(viewerOptions);
}

} // namespace

OrbitCapture::OrbitCapture(const CaptureOptions& options) : fps(options.fps), scale(options.scale) {
    const double seconds = options.seconds.value_or(kOrbitTurnSeconds);
    const auto frameIndexAt = [&](double at) {
        return static_cast<std::uint64_t>(std::llround(at * fps));
    };
    first = frameIndexAt(options.fromSeconds);
    last = first + frameIndexAt(seconds);
    if (last == first) {
        throw UsageError{"--seconds: " + plainNumber(seconds) + " is shorter than one frame at " +
                         std::to_string(fps) + " frames a second"};
    }
    orbit = std::make_unique<Viewer>(sceneNameFor(options));
}

OrbitCapture::~OrbitCapture() = default;

std::uint64_t OrbitCapture::run(CaptureSink& sink, const ProgressReport& progress) {
    std::vector<std::int16_t> silence;
    for (std::uint64_t index = first; index < last; ++index) {
        orbit->view.orbit().setYaw(orbitYawAt(index, fps));
        g_device->BeginScene();
        orbit->view.draw();
        g_device->EndScene();
        const platform::d3d9::ColorBuffer buffer = platform::d3d9::readColorBuffer(g_device);
        sink.writeFrame(enlarge(Frame{buffer.width, buffer.height, buffer.pixels}, scale));

        const std::uint64_t step =
            sampleFramesBefore(index + 1, fps) - sampleFramesBefore(index, fps);
        silence.assign(step * 2, 0);
        sink.writeAudio(silence.data(), step);
        progress(index + 1 - first, last - first);
    }
    sink.finish();
    return last - first;
}

std::uint64_t runSceneCapture(const CaptureOptions& options, CaptureSink& sink,
                              const ProgressReport& progress) {
    OrbitCapture capture(options);
    return capture.run(sink, progress);
}

} // namespace capture
