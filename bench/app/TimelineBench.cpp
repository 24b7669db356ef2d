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
    const char* small[] = {
        "intro.png",       "title2.png",      "title3.png",      "plumwhist1.png",
        "plumwhist2.png",  "plumwhist3.png",  "plumwhist4.png",  "plumwhist5.png",
        "plumwhist6a.png", "plumwhist6b.png", "plumwhist7a.png", "plumwhist7b.png",
        "plumwhist7c.png", "plumwhist7d.png", "plumwhist7e.png", "credits.png",
        "paint.png",       "lj.png",          "id1.png",         "id2.png"};
    for (const char* name : small) {
        demo_files::writeFile(fs::path("data") / name, demo_files::solidBmp(16, 12, 0x404040));
    }
    demo_files::writeFile(fs::path("data") / ("zw" + std::string(93, 'o') + ".png"),
                          demo_files::solidBmp(64, 3, 0x404040));
    // The two layers drawn every frame at the demo's own size.
    demo_files::writeFile("data/title1.png", patternedBmp(640, 480));
    demo_files::writeFile("data/white.png", demo_files::solidBmp(640, 480, 0xFFFFFF));
    demo_files::writeFile("data/plumwhist1.ogg",
                          demo_files::toneOgg(10.0, {{demo_files::binFrequency(12), 0.3f},
                                                     {demo_files::binFrequency(204), 0.2f},
                                                     {demo_files::binFrequency(214), 0.1f}}));
    // Corners pushed by the spectrum; a flash on every row, so one is always fading.
    demo_files::writeFile("data/__data_value_my.sync", demo_files::syncFile({{0, 64, false}}));
    std::vector<demo_files::SyncKey> flashes;
    for (int row = 0; row < 64; ++row) {
        flashes.push_back({row, 1, false});
    }
    demo_files::writeFile("data/__data_FLASH_b.sync", demo_files::syncFile(flashes));
}

void BM_TimelineFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    demo_files::ScratchFolder scratch;
    writeContent();
    platform::bass::useDrivenOutput(true);
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters = platform::d3d9::headlessPresentParameters(640, 480);
    IDirect3DDevice9* device = nullptr;
    if (direct3d == nullptr ||
        direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                               D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device) != 0) {
        state.SkipWithError("no headless device");
        return;
    }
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
    device->Release();
    direct3d->Release();
    g_device = nullptr;
    platform::bass::useDrivenOutput(false);
}
BENCHMARK(BM_TimelineFrame)->Unit(benchmark::kMillisecond);

} // namespace
