// The window layer on SDL's dummy video driver: classes and windows, the message queue and its
// dispatch, subclassing, the default procedure, key states and key messages, message boxes and the
// cursor counter.
#include "platform/win32/Win32.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32Testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

namespace w = platform::win32;

constexpr UINT kWmUser = 0x0400;
constexpr WPARAM kScMove = 0xF010;
constexpr WPARAM kScClose = 0xF060;

// Shared by the window procedures and the tests. SetUp empties it, so its indices count from the
// start of the current test.
std::vector<MSG> g_received;

// Answers message + 1000, so a test can tell that this procedure ran: kWmUser (1024) gives 2024,
// while a dispatch that reaches no procedure is expected to give 0. It does not pass anything on
// to DefWindowProcA, so a WM_CLOSE sent here is recorded and the window stays open.
LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    g_received.push_back(msg);
    return static_cast<LRESULT>(message) + 1000;
}

// Gives each test one open window of "test-class" whose procedure records what it gets. Window
// counts in the tests therefore start at 1, not 0.
class Win32Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps a driver already set in the environment; the dummy one is just
        // the fallback.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        w::resetForTesting();
        w::setMessageBoxDialogs(false);
        g_received.clear();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = recordingProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = "test-class";
        // A fatal failure in SetUp skips the test body but still runs TearDown, which then sees
        // the null initial value of window.
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window = CreateWindowExA(0, "test-class", "test", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // The window has to go before its class, because unregistering a class is refused while a
        // window of it is open.
        DestroyWindow(window);
        UnregisterClassA("test-class", GetModuleHandleA(nullptr));
        w::resetForTesting();
    }
    // Pumps like the frame loop: every message is dispatched.
    std::vector<UINT> pumpAll() {
        std::vector<UINT> seen;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            seen.push_back(msg.message);
        }
        return seen;
    }
    HWND window = nullptr;
};

// The fixture has already registered the name and opened a window of it, so both the second
// registration and the removal must be refused. The refused removal must leave the class in place,
// since TearDown still has to unregister it.
TEST_F(Win32Test, ClassesAreRegisteredOnceAndKeptWhileTheirWindowsLive) {
    WNDCLASSA again{};
    again.lpfnWndProc = recordingProcedure;
    again.lpszClassName = "test-class";
    EXPECT_EQ(RegisterClassA(&again), 0) << "a second registration of the same name";
    EXPECT_EQ(UnregisterClassA("test-class", nullptr), FALSE) << "a window of it is open";
    EXPECT_TRUE(w::isClassRegistered("test-class"));
    EXPECT_EQ(UnregisterClassA("no-such-class", nullptr), FALSE);
    // An unknown class name makes creation fail with a null handle.
    EXPECT_EQ(CreateWindowExA(0, "no-such-class", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
}

TEST_F(Win32Test, HandlesAreLookedUpNotTrusted) {
    EXPECT_NE(w::sdlWindowFromHandle(window), nullptr);
    // The address of a local variable is readable memory but was never handed out as a window. A
    // layer that merely cast the handle would read this int as a window, so the calls below pass
    // only if the handle is looked up first.
    int notAWindow = 0;
    HWND bogus = reinterpret_cast<HWND>(&notAWindow);
    EXPECT_EQ(w::sdlWindowFromHandle(bogus), nullptr);
    EXPECT_EQ(w::sdlWindowFromHandle(nullptr), nullptr);
    EXPECT_EQ(DestroyWindow(bogus), FALSE);
    EXPECT_EQ(w::setWindowFullscreen(bogus, true), false);

    // Built by hand instead of posted, so that the bogus handle reaches DispatchMessageA directly.
    MSG msg{};
    msg.hwnd = bogus;
    msg.message = WM_CLOSE;
    // The result is 0 and not 1016 (WM_CLOSE is 16, plus 1000), which together with the empty
    // record shows that no procedure was called.
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_TRUE(g_received.empty());
}

TEST_F(Win32Test, DestroyedWindowIsGoneAndItsMessagesWithIt) {
    HWND second = CreateWindowExA(0, "test-class", "second", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    // The fixture's window and the second one.
    EXPECT_EQ(w::openWindowCount(), 2);
    // The message for the second window is posted first, so it would come out first if it outlived
    // its window. The wParam values 1 and 2 tell the two apart.
    w::postMessage(second, kWmUser, 1, 0);
    w::postMessage(window, kWmUser, 2, 0);
    EXPECT_EQ(DestroyWindow(second), TRUE);
    // The handle is stale by now, and destroying it again must fail without touching the count.
    EXPECT_EQ(DestroyWindow(second), FALSE);
    EXPECT_EQ(w::openWindowCount(), 1);
    EXPECT_EQ(w::sdlWindowFromHandle(second), nullptr);
    MSG msg;
    // The first message out is the one with wParam 2, and the queue is empty after it: the other
    // message was dropped along with its window.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, QueuedMessagesComeOutInOrderAndGoToTheClassProcedure) {
    w::postMessage(window, kWmUser, 1, 10);
    // Posted between two window messages to check its place. Windows itself holds WM_QUIT back
    // until the other posted messages are gone, whereas here it is expected in posting order, as
    // the second message.
    PostQuitMessage(3);
    w::postMessage(window, kWmUser + 1, 2, 20);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, 0)) << "a peek without PM_REMOVE";
    EXPECT_EQ(msg.message, kWmUser);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, kWmUser) << "the peek left it in place";
    // 1024 + 1000 = 2024, the recording procedure's result handed back through the dispatch.
    EXPECT_EQ(DispatchMessageA(&msg), static_cast<LRESULT>(kWmUser) + 1000);

    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.hwnd, nullptr);
    // The exit code given to PostQuitMessage travels in wParam.
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(DispatchMessageA(&msg), 0) << "a thread message has no procedure";

    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // Three messages were dispatched but two recorded, as WM_QUIT has no window and so reaches no
    // procedure.
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[0].hwnd, window);
    EXPECT_EQ(g_received[0].lParam, 10);
    EXPECT_EQ(g_received[1].message, kWmUser + 1);
    EXPECT_EQ(g_received[1].wParam, 2u);
}

// The message outside the range is posted first, so a filter that looked at nothing but the head
// of the queue would fail the first peek.
TEST_F(Win32Test, FiltersSelectByWindowAndRange) {
    w::postMessage(window, kWmUser + 5, 0, 0);
    w::postMessage(window, WM_CLOSE, 0, 0);
    MSG msg;
    // Both ends of the range are inclusive: with WM_CLOSE as minimum and maximum, exactly that
    // message matches.
    ASSERT_TRUE(PeekMessageA(&msg, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CLOSE) << "skips the message outside the range";
    int other = 0;
    // A handle that belongs to no window matches nothing, and the waiting message has to stay
    // queued for the next peek. The range 0 to 0 means no limit on the message number.
    EXPECT_FALSE(PeekMessageA(&msg, reinterpret_cast<HWND>(&other), 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, kWmUser + 5);
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, DefaultProcedureClosesOnRequestAndRecordsEveryCall) {
    // A system command other than close is answered with 0 and has no effect on the window, but it
    // still counts as a call in the record checked below.
    EXPECT_EQ(DefWindowProcA(window, WM_SYSCOMMAND, kScMove, 7), 0);
    EXPECT_TRUE(g_received.empty()) << "moving does not close";
    EXPECT_EQ(w::openWindowCount(), 1);

    // The system menu's close (Alt+F4) becomes WM_CLOSE to the window procedure.
    DefWindowProcA(window, WM_SYSCOMMAND, kScClose, 0);
    // Nothing has been pumped, so WM_CLOSE must have reached the procedure by a direct call and
    // not through the queue.
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, WM_CLOSE);
    EXPECT_EQ(w::openWindowCount(), 1) << "the procedure decides what WM_CLOSE does";

    const auto calls = w::defaultProcedureCalls();
    // Two calls, one for each WM_SYSCOMMAND. The WM_CLOSE that came of the second is not among
    // them, because the recording procedure keeps it to itself.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(calls[0].wParam, kScMove);
    EXPECT_EQ(calls[0].lParam, 7);
    EXPECT_EQ(calls[1].wParam, kScClose);

    // Left to the default procedure, WM_CLOSE destroys the window.
    HWND second = CreateWindowExA(0, "test-class", "second", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    // Calls the default procedure directly, as a window procedure would that leaves WM_CLOSE
    // unhandled. A second window is used so that the fixture's own stays open for TearDown.
    DefWindowProcA(second, WM_CLOSE, 0, 0);
    EXPECT_EQ(w::sdlWindowFromHandle(second), nullptr);
    EXPECT_EQ(w::openWindowCount(), 1);
}

TEST_F(Win32Test, KeyStateReportsHeldKeysAndPressesSinceTheLastQuery) {
    // One action followed by one query. The pointer to a plain function takes the lambdas below
    // because they capture nothing.
    struct Step {
        const char* what;
        void (*action)();
        bool expectNonZero;
        bool expectDownBit;
    };
    // The steps build on each other and must stay in this order: a query uses up the note of a
    // press, so the third step sees 0 just because the second has already asked. In the same way
    // the last step reads 0 because the queries during the hold used up that press.
    const Step steps[] = {
        {"untouched", [] {}, false, false},
        {"pressed and released between two queries",
         [] {
             w::pressKey(VK_ESCAPE);
             w::releaseKey(VK_ESCAPE);
         },
         true, false},
        {"the press was reported once", [] {}, false, false},
        {"held down", [] { w::pressKey(VK_ESCAPE); }, true, true},
        {"still held", [] {}, true, true},
        {"released", [] { w::releaseKey(VK_ESCAPE); }, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        const SHORT state = GetAsyncKeyState(VK_ESCAPE);
        EXPECT_EQ(state != 0, step.expectNonZero) << state;
        // The top bit means that the key is down now. As a SHORT, 0x8000 is -32768; both sides are
        // sign-extended for the &, so the test still isolates that bit.
        EXPECT_EQ((state & static_cast<SHORT>(0x8000)) != 0, step.expectDownBit) << state;
    }
    // Holding one key must not show up in the state of another.
    w::pressKey('A');
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0) << "another key";
    // Key codes below and above the valid range read as not pressed.
    EXPECT_EQ(GetAsyncKeyState(-1), 0);
    EXPECT_EQ(GetAsyncKeyState(100000), 0);
}

// The procedure that the subclass replaced. It has to be set before subclassProcedure gets any
// message other than WM_KEYDOWN, which it passes on through this pointer.
WNDPROC g_classProcedure = nullptr;

// Takes WM_KEYDOWN itself and hands the rest to the procedure it replaced.
LRESULT subclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // 7 cannot be mistaken for the recording procedure's answer to WM_KEYDOWN, which would be 256
    // + 1000 = 1256.
    if (message == WM_KEYDOWN) {
        return 7;
    }
    return CallWindowProcA(g_classProcedure, window, message, wParam, lParam);
}

TEST_F(Win32Test, KeysAndTheWheelReachTheWindowAsMessagesWithTheirState) {
    // Five events are queued before the first is taken, so by the time of the pump Ctrl is already
    // up. That sets the key state tied to the messages apart from the state of the keyboard now.
    w::keyDown(window, VK_CONTROL);
    w::keyDown(window, 'Z');
    w::keyDown(window, 'Z'); // held: the repeat
    w::keyUp(window, VK_CONTROL);
    w::turnWheel(window, -2);
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0) << "no message taken yet";
    // Each message sees Ctrl as it was when that message came, though it is up by now.
    std::vector<bool> controlHeld;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        // Asked after the message was taken, so it must reflect the keyboard at that message: Ctrl
        // is held for its own press and both Z messages, and up from its release onwards.
        controlHeld.push_back((GetKeyState(VK_CONTROL) & 0x8000) != 0);
    }
    EXPECT_EQ(controlHeld, (std::vector<bool>{true, true, true, false, false}));
    ASSERT_EQ(g_received.size(), 5u);
    EXPECT_EQ(g_received[1].message, WM_KEYDOWN);
    EXPECT_EQ(g_received[1].wParam, static_cast<WPARAM>('Z'));
    // Bit 30 of lParam tells whether the key was already down before this message, which is how a
    // repeat differs from a first press.
    EXPECT_EQ(g_received[1].lParam & (LPARAM{1} << 30), 0) << "first press";
    EXPECT_NE(g_received[2].lParam & (LPARAM{1} << 30), 0) << "auto-repeat";
    EXPECT_EQ(g_received[3].message, WM_KEYUP);
    EXPECT_EQ(g_received[3].wParam, static_cast<WPARAM>(VK_CONTROL));
    EXPECT_EQ(g_received[4].message, WM_MOUSEWHEEL);
    // The wheel's turn is the signed high word of wParam. Two notches back are -2 * 120 = -240,
    // stored as 0xFF10; without the cast to 16 signed bits it would read as a large positive
    // number.
    EXPECT_EQ(static_cast<std::int16_t>(g_received[4].wParam >> 16), -2 * WHEEL_DELTA);
}

TEST_F(Win32Test, MouseMessagesCarryThePositionAndTheLeftButton) {
    // The last argument is the state of the left button: for pressLeftButton it chooses between
    // press and release, for moveMouse it says whether the button is held during the move.
    w::pressLeftButton(window, 10, 20, true);
    w::moveMouse(window, -3, -7, true);
    w::moveMouse(window, 300, 5, false);
    w::pressLeftButton(window, 300, 5, false);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
    // The buttons are those after the event, so the press carries MK_LBUTTON and the release does
    // not.
    const struct {
        UINT message;
        WPARAM buttons;
        int x;
        int y;
    } expected[] = {{WM_LBUTTONDOWN, MK_LBUTTON, 10, 20},
                    {WM_MOUSEMOVE, MK_LBUTTON, -3, -7},
                    {WM_MOUSEMOVE, 0, 300, 5},
                    {WM_LBUTTONUP, 0, 300, 5}};
    ASSERT_EQ(g_received.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_received[i].message, expected[i].message);
        EXPECT_EQ(g_received[i].wParam, expected[i].buttons);
        // Each coordinate is a signed 16-bit half of lParam. The x of -3 is packed as 0xFFFD and
        // must be read back through int16_t, or it would come out as 65533; positions left of or
        // above the window depend on this.
        EXPECT_EQ(static_cast<std::int16_t>(g_received[i].lParam & 0xFFFF), expected[i].x);
        EXPECT_EQ(static_cast<std::int16_t>((g_received[i].lParam >> 16) & 0xFFFF), expected[i].y);
    }
}

TEST_F(Win32Test, ASubclassedWindowGetsItsOwnProcedureAndKeepsItsData) {
    // Setting the procedure returns the one it replaces, and the subclass needs that to pass
    // messages on.
    g_classProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProcedure)));
    EXPECT_EQ(g_classProcedure, recordingProcedure);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC),
              reinterpret_cast<LONG_PTR>(subclassProcedure));
    // The return value is the previous user data, 0 as none was stored yet.
    EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 1234);

    w::keyDown(window, VK_SPACE);
    w::postMessage(window, kWmUser, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // The key message stops at the subclass, while the user message below goes through it to the
    // class procedure and brings back 2024.
    EXPECT_EQ(DispatchMessageA(&msg), 7);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), static_cast<LRESULT>(kWmUser) + 1000);
    ASSERT_EQ(g_received.size(), 1u) << "only the message the subclass passed on";

    // WS_POPUP is the top bit of a 32-bit value, so the wider LONG_PTR may hold it sign-extended;
    // the cast cuts it back to 32 bits before the comparison.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
    SetWindowLongPtrA(window, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // SWP_NOMOVE makes the two zeros for the position count for nothing; just the size is applied.
    // The style set before must survive the resize.
    EXPECT_TRUE(SetWindowPos(window, nullptr, 0, 0, 128, 96, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)),
              WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_EQ(GetWindowLongPtrA(nullptr, GWLP_USERDATA), 0);
    EXPECT_FALSE(SetWindowPos(nullptr, nullptr, 0, 0, 1, 1, 0));
}

TEST_F(Win32Test, MessageBoxGoesToStandardErrorAndIsRecorded) {
    ::testing::internal::CaptureStderr();
    // The 1 is IDOK. With a null caption the line on standard error is the text alone, and the
    // caption is recorded as an empty string; with a caption, "Warning: " goes in front.
    EXPECT_EQ(MessageBoxA(nullptr, "Lost device.", nullptr, MB_ICONERROR), 1);
    EXPECT_EQ(MessageBoxA(nullptr, "Your GPU is from Poland!", "Warning", MB_OK), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Lost device.\nWarning: Your GPU is from Poland!\n");
    const auto boxes = w::shownMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Lost device.");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    // The fixture's window was open when the box was shown.
    EXPECT_EQ(boxes[0].openWindows, 1);
    EXPECT_EQ(boxes[1].caption, "Warning");
}

TEST_F(Win32Test, CursorCounterShowsAtZeroAndAbove) {
    // SetUp's reset leaves the counter at 0. Each call returns the new count, so two hides need
    // two shows to get back to 0: -1, -2, -1, 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(w::cursorDisplayCount(), 0);
}

TEST_F(Win32Test, SmallServices) {
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
    // A null name stands for the program itself; a named module is not found.
    EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    const DWORD before = GetTickCount();
    const DWORD after = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFFF to 4 it is 5.
    // A clock that ran backwards would give a huge value and fail.
    EXPECT_LE(after - before, 1000u);
    // Null message pointers are refused with 0 instead of being read.
    EXPECT_EQ(TranslateMessage(nullptr), FALSE);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
}

} // namespace
