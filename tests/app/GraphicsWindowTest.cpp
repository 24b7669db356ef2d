// The window procedure's table and the window's construction and destruction on SDL's dummy
// video driver with the software device.
#include "app/GraphicsWindow.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32Testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace w = platform::win32;

constexpr UINT kWmUser = 0x0400;
// These two commands show that WM_SYSCOMMAND as a whole is not swallowed, only the two refused
// values.
constexpr WPARAM kScMove = 0xF010;
constexpr WPARAM kScMinimize = 0xF020;

class WindowTest : public ::testing::Test {
protected:
    // Every test starts from an empty Win32 state, because window counts, registered classes and
    // the cursor counter are shared by the process. Message boxes are kept from opening a dialog,
    // yet can still be read back.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        w::resetForTesting();
        w::setMessageBoxDialogs(false);
    }
    void TearDown() override { w::resetForTesting(); }
};

TEST_F(WindowTest, WindowProcedureTable) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        // With both flags false the message must vanish: no default call, nothing queued and a
        // result of 0.
        bool toDefault;
        bool postsQuit;
    };
    // The last two rows guard against loose matching. SC_SCREENSAVE + 1 is 0xF141, which a
    // comparison after masking the low four bits would refuse, and the final row carries the
    // screen-saver value under a different message.
    const Case cases[] = {
        {"close posts the quit message", WM_CLOSE, 0, false, true},
        {"screen saver refused", WM_SYSCOMMAND, SC_SCREENSAVE, false, false},
        {"monitor power-down refused", WM_SYSCOMMAND, SC_MONITORPOWER, false, false},
        {"move goes to the default", WM_SYSCOMMAND, kScMove, true, false},
        {"minimise goes to the default", WM_SYSCOMMAND, kScMinimize, true, false},
        {"only the exact screen-saver value is refused", WM_SYSCOMMAND, SC_SCREENSAVE + 1, true,
         false},
        {"any other message goes to the default", kWmUser, SC_SCREENSAVE, true, false},
    };
    int someWindow = 0;
    // No window is opened: the test only needs a value it can recognise in the recorded call, and
    // a local's address is unique and not null.
    HWND window = reinterpret_cast<HWND>(&someWindow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the recorded calls and the queue, so that the counts below belong to this row
        // alone.
        w::resetForTesting();
        EXPECT_EQ(WindowProc(window, c.message, c.wParam, 5), 0);
        const auto calls = w::defaultProcedureCalls();
        if (c.toDefault) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].window, window);
            EXPECT_EQ(calls[0].message, c.message);
            EXPECT_EQ(calls[0].wParam, c.wParam);
            EXPECT_EQ(calls[0].lParam, 5);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        MSG msg;
        // PeekMessageA does not wait, so an empty queue simply gives FALSE. The fields of msg are
        // read only when a message was taken.
        const bool queued = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
        EXPECT_EQ(queued, c.postsQuit);
        if (queued) {
            EXPECT_EQ(msg.message, WM_QUIT);
            EXPECT_EQ(msg.wParam, 0u);
        }
    }
}

TEST_F(WindowTest, FullScreenWindowHidesTheCursorAndTakesEverythingDownAgain) {
    {
        GraphicsWindow window("GRUMBLEFERN", 640, 480, D3DFMT_X8R8G8B8, true);
        EXPECT_EQ(window.instance, GetModuleHandleA(nullptr));
        ASSERT_NE(window.window, nullptr);
        EXPECT_NE(w::sdlWindowFromHandle(window.window), nullptr);
        EXPECT_NE(window.direct3d, nullptr);
        EXPECT_NE(window.device, nullptr);
        EXPECT_TRUE(w::isClassRegistered("d3d9"));
        // The display counter starts at 0 and hiding lowers it by one; below 0 the cursor is
        // invisible. The destructor's show brings it back to 0, as checked after the block.
        EXPECT_EQ(w::cursorDisplayCount(), -1);
        EXPECT_EQ(w::openWindowCount(), 1);
        EXPECT_TRUE(w::shownMessageBoxes().empty()) << "the device has hardware T&L";

        // Closing asks to quit and leaves the window in place.
        w::postMessage(window.window, WM_CLOSE, 0, 0);
        MSG msg;
        // Dispatching WM_CLOSE puts WM_QUIT into the same queue, so the loop goes round again and
        // takes that too. The check below reads the last message taken.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(w::openWindowCount(), 1);
    }
    EXPECT_EQ(w::cursorDisplayCount(), 0);
    EXPECT_EQ(w::openWindowCount(), 0);
    EXPECT_FALSE(w::isClassRegistered("d3d9"));
}

TEST_F(WindowTest, WindowedModeLeavesTheCursorVisible) {
    {
        GraphicsWindow window("windowed", 320, 240, D3DFMT_X8R8G8B8, false);
        EXPECT_NE(window.device, nullptr);
        EXPECT_EQ(w::cursorDisplayCount(), 0);
    }
    // Nothing was hidden, so the counter goes from 0 to 1 instead of from -1 to 0.
    EXPECT_EQ(w::cursorDisplayCount(), 1) << "the destructor shows the cursor in every mode";
    EXPECT_EQ(w::openWindowCount(), 0);
}

TEST_F(WindowTest, FailedWindowThrowsAndLeavesNothingBehind) {
    try {
        // A width of 0 makes the window's creation fail. C++ runs no destructor for an object
        // whose constructor throws, so the constructor itself must unregister the class, and it
        // may hide the cursor only after the window exists.
        GraphicsWindow window("no size", 0, 480, D3DFMT_X8R8G8B8, true);
        FAIL() << "no exception";
    } catch (const std::string& error) {
        EXPECT_EQ(error, "CreateWindowEx failed");
    }
    EXPECT_FALSE(w::isClassRegistered("d3d9"));
    EXPECT_EQ(w::openWindowCount(), 0);
    EXPECT_EQ(w::cursorDisplayCount(), 0) << "the cursor was never hidden";
}

} // namespace
