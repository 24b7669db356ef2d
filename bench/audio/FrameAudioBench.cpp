// BM_FrameAudio: the music player's work in one frame (getTime, updateSpectrum and the three
// spectrumAt of the timeline), on the driven output and on SDL's real output (dummy driver by
// default, whose audio thread decodes meanwhile).
#include "audio/BassPlayer.h"
#include "bench/audio/MusicFile.h"
#include "content/ContentNames.h"
#include "platform/bass/BassDriven.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void frameAudio(benchmark::State& state, bool driven) {
    if (!driven && std::getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    const std::filesystem::path folder = bench_audio::writeMusic(demo_content::kMusic, 60);
    platform::bass::useDrivenOutput(driven);
    {
        BassPlayer player(nullptr);
        player.load(demo_content::kMusic, 0.0);
        player.play();
        if (driven) {
            platform::bass::advanceDrivenOutput(44100);
        }
        float sum = 0.0f;
        for (auto _ : state) {
            sum += player.getTime();
            player.updateSpectrum();
            sum += player.spectrumAt(0.05f) + player.spectrumAt(0.8f) + player.spectrumAt(0.84f);
            benchmark::DoNotOptimize(sum);
        }
    }
    platform::bass::useDrivenOutput(false);
    std::filesystem::remove_all(folder);
}

void BM_FrameAudio(benchmark::State& state) {
    frameAudio(state, true);
}
void BM_FrameAudioRealOutput(benchmark::State& state) {
    frameAudio(state, false);
}

} // namespace

BENCHMARK(BM_FrameAudio);
BENCHMARK(BM_FrameAudioRealOutput);
