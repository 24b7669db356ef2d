// One whole frame of the demo's timeline on a headless 640×480 device with the driven audio
// output: update (music time, sync tracks, spectrum), Clear, the picture with spectrum-driven
// corners over a detailed picture (filtered, as the demo's pictures are), the fading additive
// flash, Present.
#include "app/Timeline.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/bass/BassDriven.h"
#include "platform/d3d9/D3D9Readback.h"
#include "tests/support/DemoFiles.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A picture with a different colour in neighbouring texels, so that the layer is filtered texel by
// texel as the demo's pictures are (a plain picture would be drawn as one constant colour).
std::vector<unsigned char> patternedBmp(int width, int height) {
    std::vector<unsigned char> bmp = demo_files::solidBmp(width, height, 0);
    constexpr std::size_t kPixelRowsOffset = 14 + 40; // file header, then information header
    for (std::size_t i = kPixelRowsOffset; i < bmp.size(); ++i) {
        bmp[i] = static_cast<unsigned char>((i * 7) ^ (i >> 11));
    }
    return bmp;
}

void writeContent() {
    fs::create_directory("data");
    // The two layers drawn every frame (the first picture and the flash) at the demo's own
    // size; the banner wide; every other picture small.
    const std::string title = demo_content::kPictures[0];
    for (const std::string name : demo_content::kAllPictures) {
        std::vector<unsigned char> bytes = demo_files::solidBmp(16, 12, 0x404040);
        if (name == title) {
            bytes = patternedBmp(640, 480);
        } else if (name == demo_content::kFlashPicture) {
            bytes = demo_files::solidBmp(640, 480, 0xFFFFFF);
        } else if (name == demo_content::kBannerPicture) {
            bytes = demo_files::solidBmp(64, 3, 0x404040);
        }
        demo_files::writeFile(fs::path("data") / name, bytes);
    }
    demo_files::writeFile(fs::path("data") / demo_content::kMusic,
                          demo_files::toneOgg(10.0, {{demo_files::binFrequency(12), 0.3f},
                                                     {demo_files::binFrequency(204), 0.2f},
                                                     {demo_files::binFrequency(214), 0.1f}}));
    // Corners pushed by the spectrum; a flash on every row, so one is always fading.
    demo_files::writeFile(fs::path("data") / demo_files::syncFileName(demo_content::kValueTrack),
                          demo_files::syncFile({{0, 64, false}}));
    std::vector<demo_files::SyncKey> flashes;
    for (int row = 0; row < 64; ++row) {
        flashes.push_back({row, 1, false});
    }
    demo_files::writeFile(fs::path("data") / demo_files::syncFileName(demo_content::kFlashTrack),
                          demo_files::syncFile(flashes));
}

void BM_TimelineFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    demo_files::ScratchFolder scratch;
    writeContent();
    platform::bass::useDrivenOutput(true);
    std::optional<platform::d3d9::WindowlessDevice> windowless;
    try {
        windowless.emplace(640, 480);
    } catch (const std::string&) {
        state.SkipWithError("no headless device");
        return;
    }
    IDirect3DDevice9* device = windowless->get();
    g_device = device;
    {
        Timeline timeline;
        timeline.startUp(nullptr, 1);
        // Past the first FFT window, so the spectrum is full.
        platform::bass::advanceDrivenOutput(4410);
        constexpr std::uint32_t kFramesPerStep = 44; // a millisecond of music per frame
        for (auto _ : state) {
            platform::bass::advanceDrivenOutput(kFramesPerStep);
            drawFrame(timeline);
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        const float* corners = timeline.getPictureLayer(0)->cornerOffsets;
        state.counters["corner_bottom_left"] = corners[0];
        state.counters["corner_top_left"] = corners[1];
    }
    windowless.reset();
    g_device = nullptr;
    platform::bass::useDrivenOutput(false);
}
BENCHMARK(BM_TimelineFrame)->Unit(benchmark::kMillisecond);

} // namespace
