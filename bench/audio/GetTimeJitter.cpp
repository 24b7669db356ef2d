// Measures how steadily the music time moves on the real output: plays generated music, reads
// BassPlayer::getTime 60 times a second for a few seconds (as the frame loop would), and prints
// how much each frame's step differs from the wall-clock time between the reads.
//   audio_get_time_jitter [seconds]    (SDL_AUDIODRIVER chooses the driver, pulseaudio for a
//                                      PulseAudio or PipeWire server; dummy when unset)
#include "audio/BassPlayer.h"
#include "bench/audio/MusicFile.h"
#include "content/ContentNames.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    const std::filesystem::path folder = bench_audio::writeMusic(demo_content::kMusic, seconds + 3);
    try {
        BassPlayer player(nullptr);
        player.load(demo_content::kMusic, 0.0);
        using Clock = std::chrono::steady_clock;
        player.play();
        const Clock::time_point start = Clock::now();
        const auto frame = std::chrono::nanoseconds(1'000'000'000 / 60);
        std::vector<double> wall;
        std::vector<double> music;
        for (int i = 0; i < seconds * 60; ++i) {
            std::this_thread::sleep_until(start + (i + 1) * frame);
            wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            music.push_back(player.getTime());
        }
        // Skip the time before the music is first heard (a sound server may take a while to
        // start its sink) and half a second more, while the estimate settles.
        std::size_t started = 0;
        while (started < music.size() && music[started] <= 0.0) {
            ++started;
        }
        const std::size_t first = started + 31;
        if (first >= wall.size()) {
            std::fprintf(stderr, "the music did not play long enough to measure\n");
            std::filesystem::remove_all(folder);
            return 1;
        }
        double sum = 0.0;
        double sumSquares = 0.0;
        double worst = 0.0;
        int backwards = 0;
        double lagSum = 0.0;
        for (std::size_t i = first; i < wall.size(); ++i) {
            const double deviation = (music[i] - music[i - 1]) - (wall[i] - wall[i - 1]);
            sum += deviation;
            sumSquares += deviation * deviation;
            worst = std::max(worst, std::abs(deviation));
            backwards += music[i] < music[i - 1] ? 1 : 0;
            lagSum += wall[i] - music[i];
        }
        const double count = static_cast<double>(wall.size() - first);
        const double mean = sum / count;
        std::printf("reads: %zu at 60 Hz over %d s (first heard after %.0f ms; that and 0.5 s more "
                    "skipped)\n",
                    wall.size(), seconds, started == 0 ? 0.0 : 1000.0 * wall[started - 1]);
        std::printf(
            "step jitter (getTime step minus wall step): rms %.3f ms, max %.3f ms, mean %.4f ms\n",
            1000.0 * std::sqrt(std::max(0.0, sumSquares / count - mean * mean)), 1000.0 * worst,
            1000.0 * mean);
        std::printf("music time behind wall time since play: mean %.2f ms\n",
                    1000.0 * lagSum / count);
        std::printf("backward steps: %d\n", backwards);
    } catch (const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
