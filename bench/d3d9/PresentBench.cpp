// Presenting the 640×480 picture in a window of 1280×720, 1920×1080 and 2560×1440 through each
// way the device can take: SDL's renderer (OpenGL, which without a GPU is Mesa on the CPU), SDL's
// software renderer, and our scaler into the window's surface (BM_Present); and the scaler alone
// into memory (BM_ScalePicture). Times are the CPU time of the whole process, so that OpenGL's
// worker threads count. BM_Present needs an X server (bench/d3d9/present-under-x.sh starts one);
// when GRUMBLEFERN_BENCH_SERVER_PID names that server, its CPU time per frame is reported too.
#include "platform/d3d9/internal/PictureScaler.h"
#include "platform/d3d9/internal/Presenter.h"
#include "platform/win32/Win32.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::d3d9::PresentPath;

constexpr unsigned kWidth = 640;
constexpr unsigned kHeight = 480;

std::vector<std::uint32_t> picture() {
    std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight);
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            pixels[y * kWidth + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | (x ^ y);
        }
    }
    return pixels;
}

void BM_ScalePicture(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    const auto pixels = picture();
    std::vector<std::uint32_t> output(static_cast<std::size_t>(width) * height);
    platform::d3d9::PictureScaler scaler(kWidth, kHeight);
    for (auto _ : state) {
        scaler.scale(pixels.data(), output.data(), width, height, width);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScalePicture)
    ->ArgNames({"width", "height"})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->Unit(benchmark::kMillisecond);

// User and system CPU time of a process in seconds, from /proc; 0 when it cannot be read.
double processCpuSeconds(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    // The fields after the command name, which may hold spaces, closed by the last ')'.
    const auto end = stat.rfind(')');
    if (end == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    double ticks = 0.0;
    // The 14th and 15th fields of the line, counted from the process id.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class BenchWindow {
public:
    BenchWindow(int width, int height) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "presentbench";
        RegisterClassA(&windowClass);
        handle = CreateWindowExA(0, "presentbench", "present", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                 height, nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~BenchWindow() {
        if (handle != nullptr) {
            DestroyWindow(handle);
        }
        UnregisterClassA("presentbench", GetModuleHandleA(nullptr));
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    HWND handle = nullptr;
};

void BM_Present(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        state.SkipWithError("needs an X server: run bench/d3d9/present-under-x.sh");
        return;
    }
    const auto path = static_cast<PresentPath>(state.range(0));
    BenchWindow window(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    if (window.handle == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    auto presenter = platform::d3d9::Presenter::create(window.handle, kWidth, kHeight, path);
    if (presenter == nullptr) {
        state.SkipWithError("this path cannot be had here");
        return;
    }
    const auto pixels = picture();
    // The first frames set things up (textures, shared memory, the OpenGL worker threads).
    for (int frame = 0; frame < 5; ++frame) {
        presenter->present(pixels.data());
    }
    const char* server = std::getenv("GRUMBLEFERN_BENCH_SERVER_PID");
    const double serverBefore = server != nullptr ? processCpuSeconds(server) : 0.0;
    for (auto _ : state) {
        if (!presenter->present(pixels.data())) {
            state.SkipWithError("present failed");
            return;
        }
    }
    if (server != nullptr) {
        state.counters["server_cpu_ms"] =
            benchmark::Counter(1000.0 * (processCpuSeconds(server) - serverBefore) /
                               static_cast<double>(state.iterations()));
    }
}

void presentCases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"path", "width", "height"});
    for (const PresentPath path :
         {PresentPath::sdlRenderer, PresentPath::sdlSoftwareRenderer, PresentPath::windowSurface}) {
        for (const auto& size : {std::pair{1280, 720}, {1920, 1080}, {2560, 1440}}) {
            benchmark->Args({static_cast<long>(path), size.first, size.second});
        }
    }
}
// Each present waits for the frame pacer (60 a second): a fixed count keeps the run short.
BENCHMARK(BM_Present)
    ->Apply(presentCases)
    ->Iterations(120)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
