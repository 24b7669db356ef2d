// Picture and sound together, end to end: the real demo under an X server of its own plays 20 s
// of click music into a private PulseAudio server's null sink, with a flash key on the row of
// every click. Every click the monitor gets must have its flash, and half of the flashes must
// start within four frames after their click: a flash is dark in the frame of its own trigger,
// so one frame is the least a flash can lag, and what a sound server's buffering adds when it is
// not counted in the heard position shows as more. The median, p95 and maximum are printed.
// Skipped without Xvfb or PulseAudio.
#include "tests/support/FlashOffset.h"
#include "tests/support/SoundServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr double kSeconds = 20.0;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kLatestMedianMs = 4 * kFrameMs;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        if (access((rest.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

TEST(FlashOffset, EveryClickHasItsFlashWithinFourFramesAfterIt) {
    const auto missing = sound_server::SoundServer::missingPrograms(sound_server::Kind::pulseaudio);
    if (!missing.empty() || !onPath("Xvfb")) {
        GTEST_SKIP() << "needs PulseAudio and Xvfb";
    }
    std::unique_ptr<sound_server::SoundServer> server;
    sound_server::FlashFigures figures;
    try {
        server = std::make_unique<sound_server::SoundServer>(sound_server::Kind::pulseaudio);
        figures = sound_server::measureFlashOffset(GRUMBLEFERN_EXECUTABLE, *server, kSeconds);
    } catch (const std::string& text) {
        FAIL() << text << (server != nullptr ? "\n" + server->logs() : "");
    }
    std::printf("%s\n", sound_server::describe(figures).c_str());
    RecordProperty("median_ms", std::to_string(figures.medianMs));
    RecordProperty("p95_ms", std::to_string(figures.p95Ms));
    RecordProperty("grab_lag_ms", std::to_string(figures.grabLagMs));
    EXPECT_GE(figures.clicks, 10u) << sound_server::describe(figures);
    EXPECT_EQ(figures.flashes, figures.clicks) << sound_server::describe(figures);
    EXPECT_GE(figures.medianMs, 0.0) << "flashes come before their clicks";
    EXPECT_LE(figures.medianMs, kLatestMedianMs + figures.grabLagMs)
        << sound_server::describe(figures);
}

} // namespace
