// The capture loop. The device is headless and the audio output is driven, so a frame is rendered
// at an exact music position and the capture runs as fast as the machine can draw.
#include "tools/capture/CaptureRun.h"

#include "app/FrameLoop.h"
#include "app/Timeline.h"
#include "audio/BassPlayer.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/bass/Bass.h"
#include "platform/bass/BassDriven.h"
#include "platform/d3d9/D3D9Readback.h"

#include <cmath>
#include <vector>

namespace capture {

namespace {

constexpr std::uint64_t kSampleRate = 44100;
constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

// A device of the demo's size with no window, set as g_device for as long as it lives.
class CaptureDevice {
public:
    CaptureDevice() { g_device = device.get(); }
    ~CaptureDevice() {
        g_device = nullptr;
        device.get()->EvictManagedResources();
    }
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

private:
    platform::d3d9::WindowlessDevice device{kWidth, kHeight};
};

// Chooses the driven output for as long as it lives.
class DrivenOutput {
public:
    DrivenOutput() { platform::bass::useDrivenOutput(true); }
    ~DrivenOutput() { platform::bass::useDrivenOutput(false); }
    DrivenOutput(const DrivenOutput&) = delete;
    DrivenOutput& operator=(const DrivenOutput&) = delete;
};

std::uint64_t musicSampleFrames(BassPlayer& player) {
    const QWORD bytes = BASS_ChannelGetLength(player.stream, BASS_POS_BYTE);
    if (bytes == static_cast<QWORD>(-1)) {
        throw std::string("the music's length is unknown");
    }
    return bytes / 4;
}

Frame readFrame() {
    const platform::d3d9::ColorBuffer buffer = platform::d3d9::readColorBuffer(g_device);
    return Frame{buffer.width, buffer.height, buffer.pixels};
}

} // namespace

std::uint64_t sampleFramesBefore(std::uint64_t index, int fps) {
    return index * kSampleRate / static_cast<std::uint64_t>(fps);
}

// The demo as the capture runs it; members are set up in this order and go in reverse.
struct Capture::Demo {
    DrivenOutput output;
    CaptureDevice device;
    Timeline timeline;
};

Capture::Capture(const CaptureOptions& options)
    : demo(std::make_unique<Demo>()), fps(options.fps), scale(options.scale) {
    demo->timeline.startUp(nullptr, kCaptureSeed);

    const std::uint64_t musicFrames = musicSampleFrames(*demo->timeline.getPlayer());
    const auto frameIndexAt = [&](double seconds) {
        return static_cast<std::uint64_t>(std::llround(seconds * fps));
    };
    first = frameIndexAt(options.fromSeconds);
    const std::uint64_t musicEnd =
        (musicFrames * static_cast<std::uint64_t>(fps) + kSampleRate - 1) / kSampleRate;
    if (first >= musicEnd) {
        throw UsageError{"--from: " + plainNumber(options.fromSeconds) +
                         " is not before the end of the music, which is " +
                         plainNumber(static_cast<double>(musicFrames) / kSampleRate) +
                         " seconds long"};
    }
    last = options.seconds ? first + frameIndexAt(*options.seconds) : musicEnd;
    if (last == first) {
        throw UsageError{"--seconds: " + plainNumber(*options.seconds) +
                         " is shorter than one frame at " + std::to_string(fps) +
                         " frames a second"};
    }
}

Capture::~Capture() = default;

std::uint64_t Capture::run(CaptureSink& sink, const ProgressReport& progress) {
    std::vector<std::int16_t> samples;
    for (std::uint64_t index = 0; index < last; ++index) {
        drawFrame(demo->timeline);
        const bool captured = index >= first;
        if (captured) {
            sink.writeFrame(enlarge(readFrame(), scale));
        }

        const std::uint64_t step =
            sampleFramesBefore(index + 1, fps) - sampleFramesBefore(index, fps);
        samples.resize(step * 2);
        platform::bass::advanceDrivenOutput(static_cast<std::uint32_t>(step), samples.data());
        if (captured) {
            sink.writeAudio(samples.data(), step);
            progress(index + 1 - first, last - first);
        }
    }
    sink.finish();
    return last - first;
}

std::uint64_t runCapture(const CaptureOptions& options, CaptureSink& sink,
                         const ProgressReport& progress) {
    Capture capture(options);
    return capture.run(sink, progress);
}

} // namespace capture
