// The demo's start-up, from the creation of the window to its first frame with the music
// playing: window and device, the four proxies, the loading picture, the music, the sync tracks
// and all the pictures, on SDL's dummy video and audio drivers. Reads the content of a built run
// folder (GRUMBLEFERN_RUN_FOLDER, default the build's own run/: its archive and data/), copied to
// a scratch folder so that the sync files written back at the end land there.
#include "app/FrameLoop.h"
#include "app/Timeline.h"
#include "content/ContentNames.h"
#include "platform/win32/Win32Testing.h"
#include "tests/support/DemoFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CPU time of the whole process in seconds: on a loaded machine the wall time says more about
// the other processes than about the start-up.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the timeline and ends the run after its first frame, noting when that frame began.
class FirstFrameProbe : public FrameContent {
public:
    FirstFrameProbe(std::unique_ptr<Timeline> timeline, Clock::time_point& firstFrame,
                    double& firstFrameCpu)
        : timeline(std::move(timeline)), firstFrame(firstFrame), firstFrameCpu(firstFrameCpu) {}
    void update() override {
        if (!seen) {
            firstFrame = Clock::now();
            firstFrameCpu = processSeconds();
            seen = true;
            PostQuitMessage(0);
        }
        timeline->update();
    }
    void draw() override { timeline->draw(); }

private:
    std::unique_ptr<Timeline> timeline;
    Clock::time_point& firstFrame;
    double& firstFrameCpu;
    bool seen = false;
};

void BM_ProgramStartUp(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const char* configured = std::getenv("GRUMBLEFERN_RUN_FOLDER");
    const fs::path runFolder = configured != nullptr ? configured : GRUMBLEFERN_DEFAULT_RUN_FOLDER;
    // The content archive (named by the data file layer's setting) or loose files in data/.
    const fs::path archive = runFolder / "quillmoss";
    if (!fs::exists(archive) && !fs::exists(runFolder / "data" / demo_content::kIntroPicture)) {
        state.SkipWithError("no content: build it, or set GRUMBLEFERN_RUN_FOLDER to a run folder");
        return;
    }
    demo_files::ScratchFolder scratch;
    fs::copy(runFolder / "data", "data", fs::copy_options::recursive);
    if (fs::exists(archive)) {
        fs::copy_file(archive, "quillmoss");
    }
    platform::win32::setMessageBoxDialogs(false);
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        Clock::time_point firstFrame{};
        double firstFrameCpu = 0.0;
        const double beginCpu = processSeconds();
        const Clock::time_point begin = Clock::now();
        const int status = runProgram([&](HWND window) -> std::unique_ptr<FrameContent> {
            auto timeline = std::make_unique<Timeline>();
            timeline->startUp(window, 1);
            return std::make_unique<FirstFrameProbe>(std::move(timeline), firstFrame,
                                                     firstFrameCpu);
        });
        if (status != 0) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(firstFrame - begin).count());
        cpuSeconds += firstFrameCpu - beginCpu;
    }
    state.counters["cpu_ms_to_first_frame"] =
        1000.0 * cpuSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProgramStartUp)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
