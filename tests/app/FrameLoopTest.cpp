// The frame loop of a whole run on SDL's dummy video driver and the software device: its exits,
// the order of a frame's steps, the lost device and failures in start-up or in a frame.
#include "app/FrameLoop.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/d3d9/D3D9Readback.h"
#include "platform/win32/Win32Testing.h"
#include "tests/support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace w = platform::win32;

// Windows leaves message numbers from here up to applications, so kWmUser + 1 and + 2 have no
// standard meaning and can mark a message's place in the queue.
constexpr UINT kWmUser = 0x0400;

// What happened during a run, in order.
struct RunLog {
    // Raised at the start of update, before the script runs, so a failing frame is counted here
    // but not in draws.
    int frames = 0;
    int draws = 0;
    bool destroyed = false;
    // -1 means the content's destructor has not run, which keeps that case apart from a run whose
    // window was already gone (0).
    int windowsOpenAtDestruction = -1;
};

// Content whose update runs a script for the frame (numbered from 1).
class ScriptedContent : public FrameContent {
public:
    // Holds the log by reference: the content dies inside runProgram, and the log must outlive it
    // to be checked afterwards.
    ScriptedContent(RunLog& log, std::function<void(int)> script)
        : log(log), script(std::move(script)) {}
    // The order of destruction cannot be seen once runProgram has returned, so the window count is
    // taken here, while the content goes.
    ~ScriptedContent() override {
        log.destroyed = true;
        log.windowsOpenAtDestruction = w::openWindowCount();
    }
    void update() override {
        ++log.frames;
        if (script) {
            script(log.frames);
        }
        // A runaway loop ends the test instead of hanging it.
        if (log.frames > 1000) {
            throw std::string("runaway frame loop");
        }
    }
    void draw() override {
        ++log.draws;
        // On the software device the cast gives null and the draw is only counted. When a test has
        // put the recording device in g_device, "draw" joins that device's own list, which shows
        // its place among the device calls.
        if (auto* fake = dynamic_cast<enginetest::RecordingDevice*>(g_device)) {
            fake->calls.push_back("draw");
        }
    }

private:
    RunLog& log;
    std::function<void(int)> script;
};

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        w::resetForTesting();
        w::setMessageBoxDialogs(false);
    }
    void TearDown() override { w::resetForTesting(); }

    // The factory stores the window handle before any content exists, so scripts can post messages
    // to it from frame 1 on.
    int run(std::function<void(int)> script) {
        return runProgram([this, script](HWND created) {
            window = created;
            return std::make_unique<ScriptedContent>(log, script);
        });
    }
    // Holds for runs that built a ScriptedContent. The count of 1 at its destruction and 0 now
    // prove the order, content first and window second; the cursor count of 0 proves that hiding
    // and showing were balanced.
    void expectEverythingDestroyed() {
        EXPECT_TRUE(log.destroyed);
        EXPECT_EQ(log.windowsOpenAtDestruction, 1) << "the content goes before the window";
        EXPECT_EQ(w::openWindowCount(), 0);
        EXPECT_FALSE(w::isClassRegistered("d3d9"));
        EXPECT_EQ(w::cursorDisplayCount(), 0);
    }

    RunLog log;
    HWND window = nullptr;
    enginetest::RecordingDevice lostDevice;
};

TEST_F(FrameLoop, EscapePressedAndReleasedBetweenTwoFramesEndsTheLoop) {
    const int status = run([](int frame) {
        // Both key events fall within one update, so the key is already up when the loop next
        // looks. A test of the key's present state alone would miss the press.
        if (frame == 2) {
            w::pressKey(VK_ESCAPE);
            w::releaseKey(VK_ESCAPE);
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.frames, 2);
    // The frame in which Escape was pressed is still drawn before the loop ends.
    EXPECT_EQ(log.draws, 2);
    EXPECT_TRUE(w::shownMessageBoxes().empty());
    expectEverythingDestroyed();
}

TEST_F(FrameLoop, QuitAmongSeveralMessagesEndsAfterThatFrameWithAllDispatched) {
    const int status = run([this](int frame) {
        // The quit message stands third of four, so a loop that stopped reading at WM_QUIT would
        // leave the last one undispatched.
        if (frame == 3) {
            w::postMessage(window, kWmUser + 1, 0, 0);
            w::postMessage(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
            w::postMessage(nullptr, WM_QUIT, 0, 0);
            w::postMessage(window, kWmUser + 2, 0, 0);
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.frames, 3);
    std::vector<UINT> dispatched;
    for (const auto& call : w::defaultProcedureCalls()) {
        dispatched.push_back(call.message);
    }
    // The screen-saver command is missing from the list because the window procedure refuses it
    // instead of passing it to the default.
    EXPECT_EQ(dispatched, (std::vector<UINT>{kWmUser + 1, kWmUser + 2}));
    expectEverythingDestroyed();
}

TEST_F(FrameLoop, ClosingTheWindowEndsTheLoopAndTheWindowGoesOnlyAtShutdown) {
    const int status = run([this](int frame) {
        // The refused power-down command must not end the run: the loop has to reach frame 4,
        // where the close message does.
        if (frame == 1) {
            w::postMessage(window, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
        }
        if (frame == 4) {
            w::postMessage(window, WM_CLOSE, 0, 0);
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.frames, 4);
    expectEverythingDestroyed();
}

TEST_F(FrameLoop, FramesClearToLightGreyAndPresentIt) {
    std::vector<std::uint32_t> wrong;
    unsigned width = 0;
    unsigned height = 0;
    const int status = run([&](int frame) {
        if (frame == 2) {
            // Update runs before the frame's Clear, so frame 2 reads the picture that frame 1
            // left. The content draws nothing, so every pixel should still have the clear colour.
            const platform::d3d9::ColorBuffer buffer = platform::d3d9::readColorBuffer(g_device);
            width = buffer.width;
            height = buffer.height;
            for (std::uint32_t pixel : buffer.pixels) {
                // The top byte is masked off because only the colour counts, and five samples are
                // enough for a message.
                if ((pixel & 0x00FFFFFFu) != 0xC0C0C0u && wrong.size() < 5) {
                    wrong.push_back(pixel);
                }
            }
            w::pressKey(VK_ESCAPE);
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // The message is evaluated only when the expectation fails, which is when wrong has a first
    // element.
    EXPECT_TRUE(wrong.empty()) << std::hex << "first wrong pixel 0x" << wrong[0];
}

TEST_F(FrameLoop, LostDeviceEndsTheRunWithItsMessageAfterEverythingIsDestroyed) {
    lostDevice.presentResult = D3DERR_DEVICELOST;
    const int status = run([this](int frame) {
        // Frame 1 runs on the real device. The exchange happens in update, before BeginScene, so
        // the recorder gets exactly one whole frame.
        if (frame == 2) {
            g_device = &lostDevice; // Present of this frame reports the device lost
        }
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(log.frames, 2);
    // One frame's steps in order, the content's drawing between Clear and EndScene.
    EXPECT_EQ(lostDevice.calls,
              (std::vector<std::string>{"BeginScene", "Clear", "draw", "EndScene", "Present"}));
    // 7 is target (1), depth (2) and stencil (4) together, so each of the three values checked
    // below is really used by the Clear.
    EXPECT_EQ(lostDevice.clearFlags, 7u);
    EXPECT_EQ(lostDevice.clearColor, 0xFFC0C0C0u);
    EXPECT_EQ(lostDevice.clearZ, 1.0f);
    EXPECT_EQ(lostDevice.clearStencil, 0u);
    const auto boxes = w::shownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Lost device.");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(boxes[0].openWindows, 0) << "the box comes after the window is gone";
    expectEverythingDestroyed();
}

TEST_F(FrameLoop, OtherPresentResultsAreIgnored) {
    // Also a failure code, so a loop that ended on any failed Present would stop at frame 1 with
    // status 1. Here it must go on until Escape in frame 3.
    lostDevice.presentResult = D3DERR_INVALIDCALL;
    const int status = run([this](int frame) {
        if (frame == 1) {
            g_device = &lostDevice;
        }
        if (frame == 3) {
            w::pressKey(VK_ESCAPE);
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.frames, 3);
}

TEST_F(FrameLoop, FailureInAFrameShowsItsTextAndReturnsOne) {
    const int status = run([](int frame) {
        if (frame == 3) {
            // The line break checks that the text reaches the box whole. The exception is a
            // std::string, not a std::exception.
            throw std::string("something failed\nsecond line");
        }
    });
    EXPECT_EQ(status, 1);
    const auto boxes = w::shownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "something failed\nsecond line");
    expectEverythingDestroyed();
}

TEST_F(FrameLoop, StartUpFailureDestroysWhatWasBuiltThenTheWindow) {
    bool built = false;
    int windowsWhenBuiltPartGoes = -1;
    // Stands for a part already built when a later one fails. As a local of the factory it is
    // destroyed while the exception unwinds, and it notes how many windows are open then.
    struct Partial {
        int* windows;
        ~Partial() { *windows = w::openWindowCount(); }
    };
    // The return type has to be written out: the body only throws, so it would be deduced as void.
    const int status = runProgram([&](HWND) -> std::unique_ptr<FrameContent> {
        Partial partial{&windowsWhenBuiltPartGoes};
        built = true;
        throw std::string("Failed to load intro.png\nfile not found: intro.png");
    });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(built);
    // The window must still be open while the factory's parts are unwound; the box's count of 0
    // below shows that it is closed before the message appears.
    EXPECT_EQ(windowsWhenBuiltPartGoes, 1);
    const auto boxes = w::shownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to load intro.png\nfile not found: intro.png");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(boxes[0].openWindows, 0);
    EXPECT_EQ(w::openWindowCount(), 0);
    EXPECT_FALSE(w::isClassRegistered("d3d9"));
    EXPECT_EQ(w::cursorDisplayCount(), 0);
}

} // namespace
