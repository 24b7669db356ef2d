// The Win32 window, message, input, dialog and cursor operations on SDL2. Window classes and
// windows live in tables of this file; a window handle is the address of our own record and is
// always looked up before use. SDL video starts lazily with the first window (no display: no
// window); SDL events become queued window messages and key states when the queue is polled.
#include "platform/win32/Win32.h"
#include "platform/win32/BoxSignals.h"
#include "platform/win32/VerboseDrivers.h"
#include "platform/win32/WaylandSeat.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32Testing.h"
#include "platform/win32/X11WindowLoss.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A window: our record behind the handle.
struct HWND__ {
    // Made by CreateWindowExA and released by DestroyWindow, except when the display has already
    // destroyed it.
    SDL_Window* sdlWindow = nullptr;
    // The key into State::classes: procedureOf finds the class's procedure by it, and
    // UnregisterClassA sees by it that the class is still in use.
    std::string className;
    // The display destroyed the window and WM_CLOSE was queued for it.
    bool lossReported = false;
    // Position and size as last asked for through CreateWindowExA or SetWindowPos. Going full
    // screen leaves them alone, because setWindowFullscreen restores the window from them.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    DWORD style = 0;
    WNDPROC procedure = nullptr; // set by subclassing; the class's procedure otherwise
    LONG_PTR userData = 0;
};

// The program's one module.
struct HINSTANCE__ {
    int unused = 0;
};

// The standard cursors are shared, never created.
struct HCURSOR__ {
    int unused = 0;
};

namespace {

// System commands and keys beyond what the logic names.
constexpr WPARAM kScClose = 0xF060;
constexpr int kVkF4 = 0x73;
// Virtual keys run from 0 to 255. The mask in keyDown needs this to stay a power of two.
constexpr int kKeyCount = 256;
// The record of default-procedure calls is for tests; a long run must not grow it without end.
constexpr std::size_t kMaxRecordedCalls = 4096;
// The sign bit of a SHORT, so a held key can be tested with "< 0" as well as with a mask.
constexpr SHORT kKeyDownBit = static_cast<SHORT>(0x8000);
constexpr SHORT kPressedSinceQueryBit = 0x0001;

struct WindowClass {
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
};

// The live state of one key. The second flag stays set after the release, so a tap that begins and
// ends between two GetAsyncKeyState calls is still seen.
struct KeyState {
    bool down = false;
    bool pressedSinceQuery = false;
};

// Everything the functions here share. Nothing takes a lock, so callers must not enter from
// several threads at once.
struct State {
    HINSTANCE__ module;
    HCURSOR__ arrowCursor;
    std::map<std::string, WindowClass> classes;
    // Held by pointer so that a record keeps its address when the vector grows: that address is
    // the window handle.
    std::vector<std::unique_ptr<HWND__>> windows;
    std::deque<MSG> queue;
    KeyState keys[kKeyCount];
    bool keysAsOfMessages[kKeyCount] = {}; // what GetKeyState reports
    int cursorCount = 0;
    // Both flags false means that video has not been tried, or that a driver chosen by name failed
    // and may be tried again.
    bool videoStarted = false;
    bool noDisplay = false;
    // Why there is no display, after "no display" (empty when nothing answered at all).
    const char* noDisplayReason = "";
    bool dialogsEnabled = true;
    ATOM nextAtom = 0xC000;
    std::vector<platform::win32::DefaultProcedureCall> defaultCalls;
    std::vector<platform::win32::MessageBoxRecord> boxes;
};

// Built on first use, so it is ready even for a call made while other files' globals are being
// constructed.
State& state() {
    static State s;
    return s;
}

// Compares addresses and never reads through the handle it is given, so a handle whose record was
// freed yields null instead of touching that memory.
HWND__* findWindow(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    for (const auto& record : state().windows) {
        if (record.get() == window) {
            return record.get();
        }
    }
    return nullptr;
}

// Null is an ordinary answer: an event may name a window that is already destroyed, or no window
// at all when none has the focus.
HWND__* findWindowBySdlId(Uint32 id) {
    for (const auto& record : state().windows) {
        if (record->sdlWindow != nullptr && SDL_GetWindowID(record->sdlWindow) == id) {
            return record.get();
        }
    }
    return nullptr;
}

// A procedure set through GWLP_WNDPROC wins over the class's. UnregisterClassA keeps a class while
// it has windows, so the lookup normally succeeds; callers still check for null.
WNDPROC procedureOf(HWND__* window) {
    if (window->procedure != nullptr) {
        return window->procedure;
    }
    auto found = state().classes.find(window->className);
    return found == state().classes.end() ? nullptr : found->second.procedure;
}

DWORD messageTime() {
    return GetTickCount();
}

// Appends only; the window procedure runs later, when the program takes the message and dispatches
// it. A null window is allowed, as for WM_QUIT.
void queueMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = messageTime();
    state().queue.push_back(msg);
}

// A video driver that has no screen a person could look at.
bool videoIsHeadless() {
    // SDL returns null here while video is not initialised, which counts as headless too.
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "offscreen") == 0;
}

// Whoever set SDL_VIDEODRIVER (a user, a test, a tool) chose the driver, screen or not.
bool videoDriverChosen() {
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return driver != nullptr && driver[0] != '\0';
}

// Starts SDL video once. Where no display answers, SDL falls back to a driver without a screen;
// unless that driver was chosen, this is no display at all, and video stays off for good.
bool startVideo() {
    State& s = state();
    if (s.videoStarted) {
        return true;
    }
    if (s.noDisplay) {
        return false;
    }
    // Must come before SDL_InitSubSystem, since it is the driver's start that such a compositor
    // breaks.
    if (platform::win32::waylandCompositorLacksSeat()) {
        s.noDisplay = true;
        s.noDisplayReason = ": the Wayland compositor offers no seat (keyboard or pointer)";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // After a failure of a driver chosen by name the flag stays false, so the next call tries
        // again. Without a choice the failure is final.
        s.noDisplay = !videoDriverChosen();
        return false;
    }
    if (!videoDriverChosen() && videoIsHeadless()) {
        // Undoes the successful start above, so SDL is not left running a driver nobody asked for.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s.noDisplay = true;
        return false;
    }
    s.videoStarted = true;
    // Printed at most once, because videoStarted is never set back to false.
    platform::win32::reportVideoDriver(SDL_GetCurrentVideoDriver());
    return true;
}

// Maps by the key's meaning in the current layout, not by its place on the keyboard. A key without
// a counterpart gives -1, which setKey and the message functions drop.
int virtualKeyFromSdl(SDL_Keycode key) {
    // SDL codes letters as lower-case ASCII and virtual keys are upper-case ASCII: SDLK_d is 3
    // past SDLK_a and becomes 'D'.
    if (key >= SDLK_a && key <= SDLK_z) {
        return 'A' + static_cast<int>(key - SDLK_a);
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return '0' + static_cast<int>(key - SDLK_0);
    }
    // F4 is 3 past F1, so it becomes 0x73, the value of kVkF4.
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return 0x70 + static_cast<int>(key - SDLK_F1);
    }
    // SDL numbers the keypad 1 to 9 and then 0, so keypad 0 does not fit this range and has its
    // own case below. Keypad 5 gives VK_NUMPAD0 + 5.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        return VK_NUMPAD0 + 1 + static_cast<int>(key - SDLK_KP_1);
    }
    switch (key) {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_END:
        return VK_END;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    default:
        return -1;
    }
}

// Bit 30 of a WM_KEYDOWN's lParam: the key was already down (auto-repeat); bits 0-15 count 1.
constexpr LPARAM kKeyRepeatCount = 1;
constexpr LPARAM kKeyWasDownBit = LPARAM{1} << 30;

// A release clears only the live state. The pressed-since-query flag stays until GetAsyncKeyState
// reads it or a test resets it.
void setKey(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey >= kKeyCount) {
        return;
    }
    KeyState& key = state().keys[virtualKey];
    if (down) {
        key.pressedSinceQuery = true;
    }
    key.down = down;
}

// A window the display destroyed ends like one the user closed: WM_CLOSE, once.
void queueCloseForLostWindows() {
    for (const auto& record : state().windows) {
        if (!record->lossReported && record->sdlWindow != nullptr &&
            platform::win32::windowWasLost(record->sdlWindow)) {
            // Set along with the message because this runs on every poll; otherwise each poll
            // would queue another WM_CLOSE for the same window.
            record->lossReported = true;
            queueMessage(record.get(), WM_CLOSE, 0, 0);
        }
    }
}

// A key press as the window sees it: the key state, then the message for the window.
void pressInWindow(HWND window, int virtualKey, bool repeat) {
    // The state changes even when no window is found, so GetAsyncKeyState sees the key although no
    // message is queued.
    setKey(virtualKey, true);
    if (window != nullptr && virtualKey >= 0 && virtualKey < kKeyCount) {
        queueMessage(window, WM_KEYDOWN, static_cast<WPARAM>(virtualKey),
                     kKeyRepeatCount | (repeat ? kKeyWasDownBit : 0));
    }
}

void releaseInWindow(HWND window, int virtualKey) {
    setKey(virtualKey, false);
    if (window != nullptr && virtualKey >= 0 && virtualKey < kKeyCount) {
        // A key being released was down before, so bit 30 is set here whatever the repeat: lParam
        // is 0x40000001.
        queueMessage(window, WM_KEYUP, static_cast<WPARAM>(virtualKey),
                     kKeyRepeatCount | kKeyWasDownBit);
    }
}

// A keyboard message taken from the queue moves the state GetKeyState reports.
void noteKeyMessage(const MSG& message) {
    // The range check guards the array, since postMessage can queue a key message with any wParam.
    if ((message.message == WM_KEYDOWN || message.message == WM_KEYUP) &&
        message.wParam < static_cast<WPARAM>(kKeyCount)) {
        state().keysAsOfMessages[message.wParam] = message.message == WM_KEYDOWN;
    }
}

// The wheel's turn in the high word of wParam, in multiples of WHEEL_DELTA.
void turnWheelInWindow(HWND window, int notches) {
    // The 16-bit unsigned step keeps a negative turn from filling the bits above the high word.
    // One notch back is -120, or 0xFF88, so wParam becomes 0xFF880000.
    const auto delta = static_cast<std::uint16_t>(static_cast<std::int16_t>(notches * WHEEL_DELTA));
    queueMessage(window, WM_MOUSEWHEEL, static_cast<WPARAM>(delta) << 16, 0);
}

// The pointer's position packed as the mouse messages carry it.
LPARAM pointerPosition(int x, int y) {
    // Each coordinate is cut to 16 bits before packing, or a negative x would overwrite y. For x =
    // -1 and y = 2 the result is 0x0002FFFF.
    const auto low = static_cast<std::uint16_t>(static_cast<std::int16_t>(x));
    const auto high = static_cast<std::uint16_t>(static_cast<std::int16_t>(y));
    return static_cast<LPARAM>(static_cast<std::uint32_t>(high) << 16 | low);
}

void moveMouseInWindow(HWND window, const SDL_MouseMotionEvent& motion) {
    // Only the left button is reported as held; the others leave wParam at 0.
    const WPARAM buttons = (motion.state & SDL_BUTTON_LMASK) != 0 ? MK_LBUTTON : 0;
    queueMessage(window, WM_MOUSEMOVE, buttons, pointerPosition(motion.x, motion.y));
}

void pressMouseInWindow(HWND window, const SDL_MouseButtonEvent& button) {
    if (button.button != SDL_BUTTON_LEFT) {
        return;
    }
    const bool down = button.state == SDL_PRESSED;
    // wParam tells which buttons are down after the event, so a release of the left button carries
    // 0.
    queueMessage(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
                 pointerPosition(button.x, button.y));
}

// Turns pending SDL events into key states and queued window messages.
void pollSdlEvents() {
    if (!state().videoStarted) {
        return;
    }
    SDL_Event event;
    // Drains all pending events in SDL's order, which becomes the order of the queued messages.
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                if (HWND__* window = findWindowBySdlId(event.window.windowID)) {
                    queueMessage(window, WM_CLOSE, 0, 0);
                }
            }
            break;
        // SDL by default also sends this after the last window's close event. If the first
        // WM_CLOSE destroys the window, DestroyWindow removes the second from the queue.
        case SDL_QUIT:
            // The session or a signal asks the program to end: every window is asked to close.
            for (const auto& record : state().windows) {
                queueMessage(record.get(), WM_CLOSE, 0, 0);
            }
            break;
        case SDL_KEYDOWN: {
            const int virtualKey = virtualKeyFromSdl(event.key.keysym.sym);
            HWND__* window = findWindowBySdlId(event.key.windowID);
            pressInWindow(window, virtualKey, event.key.repeat != 0);
            // Alt+F4 queues the system command behind the ordinary WM_KEYDOWN for F4. Repeats are
            // left out so that holding the keys asks only once; DefWindowProcA turns the command
            // into WM_CLOSE.
            if (virtualKey == kVkF4 && (event.key.keysym.mod & KMOD_ALT) != 0 &&
                event.key.repeat == 0 && window != nullptr) {
                queueMessage(window, WM_SYSCOMMAND, kScClose, 0);
            }
            break;
        }
        case SDL_MOUSEWHEEL:
            if (HWND__* window = findWindowBySdlId(event.wheel.windowID)) {
                // A flipped wheel event carries its values with the opposite sign, so negating
                // brings both kinds to the same direction.
                const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y
                                                                                    : event.wheel.y;
                turnWheelInWindow(window, notches);
            }
            break;
        case SDL_MOUSEMOTION:
            if (HWND__* window = findWindowBySdlId(event.motion.windowID)) {
                moveMouseInWindow(window, event.motion);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (HWND__* window = findWindowBySdlId(event.button.windowID)) {
                pressMouseInWindow(window, event.button);
            }
            break;
        case SDL_KEYUP:
            releaseInWindow(findWindowBySdlId(event.key.windowID),
                            virtualKeyFromSdl(event.key.keysym.sym));
            break;
        default:
            break;
        }
    }
    // Done after the drain, so input that was already pending is queued ahead of the WM_CLOSE.
    queueCloseForLostWindows();
}

// A null window accepts every message, including WM_QUIT, which has no window. A filter on one
// window therefore skips WM_QUIT.
bool messageMatches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window != nullptr && msg.hwnd != window) {
        return false;
    }
    // Two zeros mean no filter. Otherwise both ends are included, so equal ends pick out a single
    // message.
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return msg.message >= filterMin && msg.message <= filterMax;
}

} // namespace

// Only the program itself can be asked for; a lookup by name finds nothing.
HMODULE GetModuleHandleA(LPCSTR moduleName) {
    return moduleName == nullptr ? &state().module : nullptr;
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr) {
        return 0;
    }
    State& s = state();
    const std::string name = windowClass->lpszClassName;
    // A name already taken is refused with 0, and the earlier registration stays as it was.
    if (s.classes.count(name) != 0) {
        return 0;
    }
    s.classes[name] = WindowClass{windowClass->lpfnWndProc, windowClass->hInstance};
    return s.nextAtom++;
}

// Classes are keyed by name alone, so the instance plays no part. An unknown name gives FALSE.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE /*instance*/) {
    if (className == nullptr) {
        return FALSE;
    }
    State& s = state();
    const std::string name = className;
    for (const auto& record : s.windows) {
        if (record->className == name) {
            return FALSE; // a class with windows stays registered
        }
    }
    return s.classes.erase(name) != 0 ? TRUE : FALSE;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    // IDC_ARROW is a small number dressed as a pointer, not text, so it is compared by value and
    // must never be read as a string.
    if (instance == nullptr && cursorName == IDC_ARROW) {
        return &state().arrowCursor;
    }
    return nullptr;
}

HWND CreateWindowExA(DWORD /*exStyle*/, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND /*parent*/, HMENU /*menu*/,
                     HINSTANCE /*instance*/, void* /*param*/) {
    // Checked before video starts, so a call with bad arguments does not bring SDL up. No creation
    // message is sent to the window procedure.
    if (className == nullptr || state().classes.count(className) == 0 || width <= 0 ||
        height <= 0) {
        return nullptr;
    }
    if (!startVideo()) {
        // Only a settled lack of a display is reported. When a driver chosen by name fails,
        // noDisplay stays false and the caller just gets null.
        if (state().noDisplay) {
            // Said where a message box would say it: there is no display to show one.
            std::fprintf(stderr, "no display%s\n", state().noDisplayReason);
            std::fflush(stderr);
        }
        return nullptr;
    }
    Uint32 flags = (style & WS_VISIBLE) != 0 ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if ((style & WS_POPUP) != 0) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    SDL_Window* sdlWindow =
        SDL_CreateWindow(windowName != nullptr ? windowName : "", x, y, width, height, flags);
    if (sdlWindow == nullptr) {
        return nullptr;
    }
    platform::win32::watchForWindowLoss(sdlWindow);
    auto record = std::make_unique<HWND__>();
    record->sdlWindow = sdlWindow;
    record->className = className;
    record->x = x;
    record->y = y;
    record->width = width;
    record->height = height;
    record->style = style;
    // Taken before the move below, which leaves record empty.
    HWND handle = record.get();
    state().windows.push_back(std::move(record));
    return handle;
}

// Frees the record, so the handle and any pointer to the record are dead afterwards. The window
// procedure is not told.
BOOL DestroyWindow(HWND window) {
    State& s = state();
    for (auto it = s.windows.begin(); it != s.windows.end(); ++it) {
        if (it->get() != window) {
            continue;
        }
        SDL_Window* sdlWindow = (*it)->sdlWindow;
        if (sdlWindow != nullptr) {
            // A window the display destroyed is left to SDL as it is: destroying it again
            // would only make requests about a window that is gone.
            const bool lost = platform::win32::windowWasLost(sdlWindow);
            // The watch is ended while the SDL window still exists, and after the loss was read
            // from it.
            platform::win32::stopWatchingForWindowLoss(sdlWindow);
            if (!lost) {
                SDL_DestroyWindow(sdlWindow);
            }
        }
        // Invalidates the iterator, so the loop must not go on; the function returns from this
        // branch.
        s.windows.erase(it);
        // Messages still queued for the window go with it.
        std::erase_if(s.queue, [window](const MSG& msg) { return msg.hwnd == window; });
        return TRUE;
    }
    return FALSE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::vector<platform::win32::DefaultProcedureCall>& calls = state().defaultCalls;
    // Recorded before the handle is looked up, so calls for unknown windows are kept as well. Once
    // full, the earliest calls stay and later ones are not recorded.
    if (calls.size() < kMaxRecordedCalls) {
        calls.push_back({window, message, wParam, lParam});
    }
    HWND__* record = findWindow(window);
    if (record == nullptr) {
        return 0;
    }
    if (message == WM_CLOSE) {
        // This frees the record, so record must not be used after it.
        DestroyWindow(window);
        return 0;
    }
    // The low four bits of a system command are reserved for the system and masked off: 0xF063
    // still counts as 0xF060.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == kScClose) {
        if (WNDPROC procedure = procedureOf(record)) {
            // Called directly, not queued, so the window's own procedure can decide about closing.
            // If it passes WM_CLOSE back here the window is destroyed, so record may be dangling
            // after the call.
            procedure(window, WM_CLOSE, 0, 0);
        }
        return 0;
    }
    return 0;
}

void PostQuitMessage(int exitCode) {
    // Goes to the back, so messages queued earlier are delivered first. The exit code travels in
    // wParam.
    queueMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (message == nullptr) {
        return FALSE;
    }
    // Polling here is what brings SDL's events in, so a program that keeps peeking needs no other
    // pump.
    pollSdlEvents();
    std::deque<MSG>& queue = state().queue;
    // The oldest match is taken, and messages that do not match keep their place and order.
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!messageMatches(*it, window, filterMin, filterMax)) {
            continue;
        }
        *message = *it;
        // A message only looked at stays queued and will be found again, so the key state moves
        // only on removal. The caller's copy is used because the erase has invalidated the
        // iterator.
        if ((removeFlags & PM_REMOVE) != 0) {
            queue.erase(it);
            noteKeyMessage(*message);
        }
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* /*message*/) {
    // No character messages are made: nothing in the program reads text input.
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr) {
        return 0;
    }
    // Messages without a window, such as WM_QUIT, and those for a destroyed window end here with
    // 0.
    HWND__* window = findWindow(message->hwnd);
    if (window == nullptr) {
        return 0;
    }
    WNDPROC procedure = procedureOf(window);
    if (procedure == nullptr) {
        return 0;
    }
    return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= kKeyCount) {
        return 0;
    }
    // Polls by itself, so the answer is current even if the program has not peeked. The messages
    // this produces wait in the queue.
    pollSdlEvents();
    KeyState& key = state().keys[virtualKey];
    SHORT result = 0;
    if (key.down) {
        result = static_cast<SHORT>(result | kKeyDownBit);
    }
    if (key.pressedSinceQuery) {
        result = static_cast<SHORT>(result | kPressedSinceQueryBit);
    }
    // Reading uses the flag up: after a tap the first call returns 0x0001 and the next 0. For a
    // key still held, the first call gives both bits.
    key.pressedSinceQuery = false;
    return result;
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= kKeyCount) {
        return 0;
    }
    // Does not poll. It follows the key messages already taken from the queue, so it can lag
    // behind GetAsyncKeyState but agrees with the message being handled.
    return state().keysAsOfMessages[virtualKey] ? kKeyDownBit : SHORT{0};
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    HWND__* record = findWindow(window);
    if (record == nullptr) {
        return 0;
    }
    // The old value is returned. Zero is also the answer for an unknown window or index, so it
    // does not prove failure.
    LONG_PTR previous = 0;
    switch (index) {
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(record->style);
        record->style = static_cast<DWORD>(value);
        if (record->sdlWindow != nullptr) {
            // WS_POPUP takes the border away and WS_THICKFRAME allows resizing. Other style bits
            // are only stored for GetWindowLongPtrA.
            SDL_SetWindowBordered(record->sdlWindow,
                                  (record->style & WS_POPUP) != 0 ? SDL_FALSE : SDL_TRUE);
            SDL_SetWindowResizable(record->sdlWindow,
                                   (record->style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
        }
        break;
    case GWLP_WNDPROC:
        // Asks procedureOf so that the first subclassing gets the class's procedure, which the new
        // one can hand to CallWindowProcA. Storing 0 brings the class's procedure back.
        previous = reinterpret_cast<LONG_PTR>(procedureOf(record));
        record->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_USERDATA:
        previous = record->userData;
        record->userData = value;
        break;
    default:
        break;
    }
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    HWND__* record = findWindow(window);
    if (record == nullptr) {
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(record->style);
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(procedureOf(record));
    case GWLP_USERDATA:
        return record->userData;
    default:
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

BOOL SetWindowPos(HWND window, HWND /*insertAfter*/, int x, int y, int width, int height,
                  UINT flags) {
    HWND__* record = findWindow(window);
    if (record == nullptr) {
        return FALSE;
    }
    if ((flags & SWP_NOMOVE) == 0) {
        record->x = x;
        record->y = y;
        if (record->sdlWindow != nullptr) {
            SDL_SetWindowPosition(record->sdlWindow, x, y);
        }
    }
    // A size that is not positive is skipped without an error: the window keeps its size and the
    // result is still TRUE.
    if ((flags & SWP_NOSIZE) == 0 && width > 0 && height > 0) {
        record->width = width;
        record->height = height;
        if (record->sdlWindow != nullptr) {
            SDL_SetWindowSize(record->sdlWindow, width, height);
        }
    }
    return TRUE;
}

int GetSystemMetrics(int index) {
    SDL_DisplayMode mode;
    // May be what starts video, since a program can ask for the screen size before it has a
    // window. Without a display the answer is 0.
    if (!startVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        return 0;
    }
    if (index == SM_CXSCREEN) {
        return mode.w;
    }
    return index == SM_CYSCREEN ? mode.h : 0;
}

int MessageBoxA(HWND /*owner*/, LPCSTR text, LPCSTR caption, UINT type) {
    State& s = state();
    const std::string body = text != nullptr ? text : "";
    const std::string title = caption != nullptr ? caption : "";
    // Recorded before anything is shown, with the number of windows open at that moment, so tests
    // see the box even when dialogs are off.
    s.boxes.push_back({body, title, type, static_cast<int>(s.windows.size())});

    // With dialogs off, video is not started. The headless check must follow startVideo: a chosen
    // dummy driver starts well, but nobody could press its OK button.
    const bool dialog = s.dialogsEnabled && startVideo() && !videoIsHeadless();
    // From the moment the box is announced until its OK, a signal ends the program.
    std::optional<platform::win32::SignalsEndTheBox> signalsEndIt;
    if (dialog) {
        signalsEndIt.emplace();
    }

    // Printed whether or not a dialog follows, and before it, because the box blocks until it is
    // closed.
    std::fprintf(stderr, "%s%s%s\n", title.c_str(), title.empty() ? "" : ": ", body.c_str());
    std::fflush(stderr);

    if (dialog) {
        const Uint32 flags =
            (type & MB_ICONERROR) != 0 ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        // With no caption the system's own title is used, as on the desktop the demo came from.
        SDL_ShowSimpleMessageBox(flags, title.empty() ? "Error" : title.c_str(), body.c_str(),
                                 nullptr);
    }
    return 1; // IDOK: every box has only the OK button
}

int ShowCursor(BOOL show) {
    State& s = state();
    // A counter, not a switch: two hides from 0 give -2, and two shows are needed before the
    // cursor reappears. Before video starts only the count moves.
    s.cursorCount += show != FALSE ? 1 : -1;
    if (s.videoStarted) {
        SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return s.cursorCount;
}

DWORD GetTickCount() {
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, so it wraps after about 49.7 days. Unsigned differences survive that: 5
    // minus 0xFFFFFFFB is 10.
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

namespace platform::win32 {

SDL_Window* sdlWindowFromHandle(HWND window) {
    HWND__* record = findWindow(window);
    return record != nullptr ? record->sdlWindow : nullptr;
}

bool isWindowLost(HWND window) {
    HWND__* record = findWindow(window);
    return record != nullptr && record->sdlWindow != nullptr && windowWasLost(record->sdlWindow);
}

bool setWindowFullscreen(HWND window, bool fullscreen) {
    HWND__* record = findWindow(window);
    if (record == nullptr || record->sdlWindow == nullptr) {
        return false;
    }
    SDL_Window* sdl = record->sdlWindow;
    if (!fullscreen) {
        // Full screen is left first so that the size and position apply to the ordinary window.
        // The result tells only whether the switch succeeded.
        const bool switched = SDL_SetWindowFullscreen(sdl, 0) == 0;
        SDL_SetWindowSize(sdl, record->width, record->height);
        SDL_SetWindowPosition(sdl, record->x, record->y);
        return switched;
    }
    // Without a window manager nobody honours the full-screen request, so the borderless window
    // is first made to cover its display by itself.
    const int display = SDL_GetWindowDisplayIndex(sdl);
    SDL_Rect bounds;
    // If the display or its bounds cannot be had, this step is skipped and the full-screen request
    // is still made.
    if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
        SDL_SetWindowPosition(sdl, bounds.x, bounds.y);
        SDL_SetWindowSize(sdl, bounds.w, bounds.h);
    }
    return SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    queueMessage(window, message, wParam, lParam);
}

void pressKey(int virtualKey) {
    // Changes the live state alone and queues nothing, so GetAsyncKeyState sees the key while
    // GetKeyState does not.
    setKey(virtualKey, true);
}

void releaseKey(int virtualKey) {
    setKey(virtualKey, false);
}

void keyDown(HWND window, int virtualKey) {
    // A key already down makes this press a repeat. The mask keeps the index inside the array for
    // any number: -1 reads entry 255, and pressInWindow then drops the key.
    pressInWindow(window, virtualKey, state().keys[virtualKey & (kKeyCount - 1)].down);
}

void keyUp(HWND window, int virtualKey) {
    releaseInWindow(window, virtualKey);
}

void turnWheel(HWND window, int notches) {
    turnWheelInWindow(window, notches);
}

void moveMouse(HWND window, int x, int y, bool leftHeld) {
    // Builds the event SDL would send and passes it through the same function as real input, so
    // both yield identical messages.
    SDL_MouseMotionEvent motion{};
    motion.x = x;
    motion.y = y;
    motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
    moveMouseInWindow(window, motion);
}

void pressLeftButton(HWND window, int x, int y, bool down) {
    SDL_MouseButtonEvent button{};
    button.button = SDL_BUTTON_LEFT;
    button.state = down ? SDL_PRESSED : SDL_RELEASED;
    button.x = x;
    button.y = y;
    pressMouseInWindow(window, button);
}

std::vector<DefaultProcedureCall> defaultProcedureCalls() {
    // A copy, so calls made later do not change what the caller holds.
    return state().defaultCalls;
}

std::vector<MessageBoxRecord> shownMessageBoxes() {
    return state().boxes;
}

void setMessageBoxDialogs(bool enabled) {
    // With dialogs off MessageBoxA still records and prints each box, then returns at once as if
    // OK was pressed.
    state().dialogsEnabled = enabled;
}

int openWindowCount() {
    return static_cast<int>(state().windows.size());
}

bool isClassRegistered(const char* className) {
    return className != nullptr && state().classes.count(className) != 0;
}

int cursorDisplayCount() {
    return state().cursorCount;
}

void resetForTesting() {
    // Windows, classes, started video and the dialog setting are left as they are; a test has to
    // undo those itself.
    State& s = state();
    s.queue.clear();
    for (KeyState& key : s.keys) {
        key = KeyState{};
    }
    std::fill(std::begin(s.keysAsOfMessages), std::end(s.keysAsOfMessages), false);
    s.defaultCalls.clear();
    s.boxes.clear();
    s.cursorCount = 0;
    // Brings the real cursor back in line with the count of 0, in case it was hidden.
    if (s.videoStarted) {
        SDL_ShowCursor(SDL_ENABLE);
    }
}

} // namespace platform::win32
