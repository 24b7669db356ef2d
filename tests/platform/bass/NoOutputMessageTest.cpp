// What BASS_Init tells a user who has no sound output: the server and SDL drivers it tried, and
// how to run without sound.
#include "platform/bass/NoOutputMessage.h"
#include "platform/bass/Bass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_audio {
namespace {

// Sets (or, with nullptr, removes) environment variables for one scope.
class ScopedVariable {
public:
    // The member keeps the pointer and not a copy of the text, so the name must outlive the scope;
    // string literals, as used below, do.
    ScopedVariable(const char* name, const char* value) : name(name) {
        // The old value is copied into a string before the variable changes, because setenv and
        // unsetenv may invalidate what getenv returned.
        if (const char* old = std::getenv(name)) {
            previous = old;
            hadPrevious = true;
        }
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~ScopedVariable() {
        // The flag tells a variable that was set to an empty string from one that was not set at
        // all, so each comes back as it was.
        if (hadPrevious) {
            setenv(name, previous.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    std::string previous;
    bool hadPrevious = false;
};

TEST(NoOutputMessage, NamesWhatWasTriedAndHowToRunWithoutSound) {
    struct Case {
        const char* driver;
        std::string serverProblem;
        std::vector<std::string> expected;
        std::string absent;
    };
    const Case cases[] = {
        {"alsa", "", {"SDL audio drivers alsa (no card)", "SDL_AUDIODRIVER=dummy"}, "PulseAudio"},
        {"pulseaudio",
         "Connection refused",
         {"PulseAudio or PipeWire sound server (Connection refused)",
          "SDL audio drivers pulseaudio (no card)", "SDL_AUDIODRIVER=dummy"},
         ""},
    };
    for (const Case& c : cases) {
        ScopedVariable driver("SDL_AUDIODRIVER", c.driver);
        const std::string text = platform::bass::noOutputMessage(c.serverProblem, "no card");
        for (const std::string& part : c.expected) {
            EXPECT_NE(text.find(part), std::string::npos) << c.driver << ": " << text;
        }
        // An empty string is found at position 0 of every text, so checking it for absence would
        // always fail; here it means there is nothing to check.
        if (!c.absent.empty()) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << c.driver << ": " << text;
        }
    }
}

TEST(NoOutputMessage, WithoutADriverChosenTheDriversSdlTriesAreNamed) {
    ScopedVariable driver("SDL_AUDIODRIVER", nullptr);
    const std::string text = platform::bass::noOutputMessage("", "none");
    EXPECT_NE(text.find("alsa"), std::string::npos) << text;
    // The bracket matters: the advice SDL_AUDIODRIVER=dummy also contains the bare word, while a
    // tried driver list ends in a reason such as " (none)".
    EXPECT_EQ(text.find("dummy ("), std::string::npos) << "SDL never picks dummy itself: " << text;
    EXPECT_EQ(text.find("disk"), std::string::npos) << "SDL never picks disk itself: " << text;
}

TEST(NoOutputMessage, InitWithNoServerAndNoDeviceFailsAndSaysSo) {
    ScopedVariable driver("SDL_AUDIODRIVER", "pulseaudio");
    // The socket path does not exist, so the connection fails even on a machine with a running
    // sound server.
    ScopedVariable server("PULSE_SERVER", "unix:/nonexistent/grumblefern/native");
    testing::internal::CaptureStderr();
    const BOOL opened = BASS_Init(1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    // This comes before the assertion, which leaves the test on failure and would otherwise keep
    // the output open for later tests.
    if (opened) {
        BASS_Free();
    }
    ASSERT_FALSE(opened);
    // The code is read before the BASS_Free call at the end, since a further BASS call may replace
    // the last error.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_NE(errors.find("PulseAudio or PipeWire sound server ("), std::string::npos) << errors;
    EXPECT_NE(errors.find("SDL_AUDIODRIVER=dummy"), std::string::npos) << errors;
    EXPECT_FALSE(BASS_Free()) << "nothing stays open";
}

} // namespace
} // namespace testing_audio
