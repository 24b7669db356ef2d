// The audio stand-in on real sound servers, each started by the test itself with a null sink: a
// user-mode PulseAudio daemon, and PipeWire with its PulseAudio server and WirePlumber. Music
// with clicks plays for 22 s while the sink's monitor is recorded; the heard position, read 60
// times a second, must be within 20 ms of what the monitor received at 95% of the readings. The
// rest may be further off, as when a busy machine runs the server's stream dry for a moment; the
// median, p95 and maximum are printed.
#include "tests/support/HeardOffset.h"
#include "tests/support/SoundServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace testing_audio {
namespace {

using sound_server::Kind;

constexpr double kSeconds = 22.0;
constexpr double kLargestOffsetMs = 20.0;

class RealServer : public testing::TestWithParam<Kind> {};

TEST_P(RealServer, HeardPositionIsWhatTheSinkPlays) {
    const std::vector<std::string> missing = sound_server::SoundServer::missingPrograms(GetParam());
    if (!missing.empty()) {
        std::string names;
        for (const std::string& program : missing) {
            names += " " + program;
        }
        GTEST_SKIP() << "not installed:" << names;
    }
    std::unique_ptr<sound_server::SoundServer> server;
    sound_server::OffsetFigures figures;
    try {
        server = std::make_unique<sound_server::SoundServer>(GetParam());
        sound_server::UsingServer playOnIt(*server);
        figures = sound_server::measureHeardOffset(server->monitorSource(), kSeconds);
    } catch (const std::string& text) {
        FAIL() << text << (server != nullptr ? "\n" + server->logs() : "");
    }
    std::printf("heard position on %s: %s\n", server->name(),
                sound_server::describe(figures).c_str());
    RecordProperty("median_ms", std::to_string(figures.medianMs));
    RecordProperty("p95_ms", std::to_string(figures.p95Ms));
    RecordProperty("max_ms", std::to_string(figures.maxMs));
    EXPECT_GE(figures.moments, static_cast<std::size_t>(kSeconds * 60 * 0.8))
        << "readings were compared over the whole run";
    EXPECT_LE(figures.p95Ms, kLargestOffsetMs) << sound_server::describe(figures);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServer, testing::Values(Kind::pulseaudio, Kind::pipewire),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::pulseaudio ? "PulseAudio" : "PipeWire";
                         });

} // namespace
} // namespace testing_audio
