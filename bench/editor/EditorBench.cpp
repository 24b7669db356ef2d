// The edit mode's costs: drawing the panel over a frame (text of 30 rows of three tracks, beat
// and bar lines, the status line), and the latency from a key that moves the cursor to the
// presented frame at the new row (the key through the window's queue, the seek, the demo's
// update and drawing, the panel, Present) on SDL's dummy video driver with the driven output.
#include "app/GraphicsWindow.h"
#include "app/editor/EditMode.h"
#include "app/editor/EditorPanel.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/bass/BassDriven.h"
#include "platform/d3d9/D3D9Readback.h"
#include "platform/win32/Win32Testing.h"
#include "tests/support/DemoFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A track with a key every `step` rows over the first `rows` rows, every other one sliding.
EditorTrack busyTrack(const char* group, const char* name, int step, int rows) {
    EditorTrack track;
    track.group = group;
    track.name = name;
    track.keys[kMin] = SyncKey{kMin, 0, false};
    track.keys[kMax] = SyncKey{kMax, 0, false};
    for (int row = 0; row < rows; row += step) {
        track.keys[row] = SyncKey{row, row * 37 - 5000, (row / step) % 2 == 0};
    }
    track.savedKeys = track.keys;
    return track;
}

void BM_EditorPanelDraw(benchmark::State& state) {
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters = platform::d3d9::headlessPresentParameters(640, 480);
    IDirect3DDevice9* device = nullptr;
    if (direct3d == nullptr ||
        direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                               D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device) != 0) {
        state.SkipWithError("no headless device");
        return;
    }
    {
        EditorModel model({busyTrack("my", "value", 4, 4096), busyTrack("img", "gak", 16, 4096),
                           busyTrack("b", "FLASH", 2, 4096)});
        model.moveRows(100);
        model.moveRows(8, true);
        model.setLoopStart();
        EditorPanel panel(device);
        EditorPanelState panelState;
        std::int64_t step = 1;
        for (auto _ : state) {
            device->BeginScene();
            panel.draw(model, panelState);
            device->EndScene();
            // Up and down over a few bars, so rows with and without keys pass the cursor.
            if (model.row() > 200 || model.row() < 100) {
                step = -step;
            }
            model.moveRows(step, true);
        }
    }
    device->Release();
    direct3d->Release();
}
BENCHMARK(BM_EditorPanelDraw)->Unit(benchmark::kMicrosecond);

void writeContent() {
    fs::create_directory("data");
    const char* small[] = {
        "intro.png",       "title3.png",      "plumwhist1.png",  "plumwhist2.png",
        "plumwhist3.png",  "plumwhist4.png",  "plumwhist5.png",  "plumwhist6a.png",
        "plumwhist6b.png", "plumwhist7a.png", "plumwhist7b.png", "plumwhist7c.png",
        "plumwhist7d.png", "plumwhist7e.png", "credits.png",     "paint.png",
        "lj.png",          "id1.png",         "id2.png"};
    for (const char* name : small) {
        demo_files::writeFile(fs::path("data") / name, demo_files::solidBmp(16, 12, 0x404040));
    }
    demo_files::writeFile(fs::path("data") / ("zw" + std::string(93, 'o') + ".png"),
                          demo_files::solidBmp(64, 3, 0x404040));
    // The pictures the index track alternates between, and the flash, at the demo's size.
    demo_files::writeFile("data/title1.png", demo_files::solidBmp(640, 480, 0x2050A0));
    demo_files::writeFile("data/title2.png", demo_files::solidBmp(640, 480, 0xA05020));
    demo_files::writeFile("data/white.png", demo_files::solidBmp(640, 480, 0xFFFFFF));
    demo_files::writeFile("data/plumwhist1.ogg",
                          demo_files::toneOgg(10.0, {{demo_files::binFrequency(12), 0.3f}}));
    std::vector<demo_files::SyncKey> index;
    std::vector<demo_files::SyncKey> flashes;
    for (int row = 0; row < 64; ++row) {
        index.push_back({row, row % 2, false});
        flashes.push_back({row, 1, false});
    }
    demo_files::writeFile("data/__data_value_my.sync", demo_files::syncFile({{0, 64, false}}));
    demo_files::writeFile("data/__data_gak_img.sync", demo_files::syncFile(index));
    demo_files::writeFile("data/__data_FLASH_b.sync", demo_files::syncFile(flashes));
}

void BM_EditorSeekAndRedraw(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    platform::win32::setMessageBoxDialogs(false);
    demo_files::ScratchFolder scratch;
    writeContent();
    platform::bass::useDrivenOutput(true);
    {
        std::optional<GraphicsWindow> window;
        std::unique_ptr<EditMode> mode;
        try {
            window.emplace("GRUMBLEFERN", 640, 480, D3DFMT_X8R8G8B8, false);
            g_device = window->device;
            auto timeline = std::make_unique<Timeline>();
            timeline->startUp(window->window, 1);
            mode = std::make_unique<EditMode>(window->window, std::move(timeline));
        } catch (const std::string& error) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Down and up over rows 0 to 32: each press shows another picture at another time.
        int key = VK_DOWN;
        for (auto _ : state) {
            const std::int32_t row = mode->getSession().model().row();
            if (row >= 32) {
                key = VK_UP;
            } else if (row <= 0) {
                key = VK_DOWN;
            }
            platform::win32::keyDown(window->window, key);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            platform::win32::keyUp(window->window, key);
            drawFrame(*mode);
            g_device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        state.counters["frame_budget_ms"] = 1000.0 / 60.0;
        mode.reset();
        window.reset();
        g_device = nullptr;
    }
    platform::bass::useDrivenOutput(false);
}
BENCHMARK(BM_EditorSeekAndRedraw)->Unit(benchmark::kMillisecond);

} // namespace
