// The edit mode's window, keys, frames and run.
#include "app/editor/EditMode.h"

#include "app/GraphicsWindow.h"
#include "audio/BassPlayer.h"
#include "engine/resources/GlobalDevice.h"

#include <utility>
#include <vector>

namespace {

// Hooks into the window of a started timeline, so that key presses and wheel turns become editor
// actions for the session, while the frame loop's update and draw calls pass on to the timeline
// and the panel goes on top. The window procedure is static and finds its object through the
// window's user data, so that slot is filled before the procedure is swapped in and cleared after
// the old one is back. Actions that the session turns down come back here, where full screen and
// quitting are handled.
constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 480;
constexpr SHORT kKeyDown = static_cast<SHORT>(0x8000);

// The high bit of GetKeyState means "down now"; the low bit is the toggle state and must be masked
// off.
bool held(int virtualKey) {
    return (GetKeyState(virtualKey) & kKeyDown) != 0;
}

std::vector<SyncTrack*> tracksOf(const Timeline& timeline) {
    const auto tracks = timeline.getTracks();
    return {tracks.begin(), tracks.end()};
}

} // namespace

EditMode::EditMode(HWND window, std::unique_ptr<Timeline> startedTimeline)
    : window(window), timeline(std::move(startedTimeline)) {
    // Needs a started timeline: before start-up the track pointers are null.
    session = std::make_unique<EditorSession>(timeline->getSyncTimer(), tracksOf(*timeline));
    panel = std::make_unique<EditorPanel>(g_device);
    SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    SetWindowPos(window, nullptr, 0, 0, kPictureWidth * kWindowScale, kPictureHeight * kWindowScale,
                 SWP_NOMOVE | SWP_NOZORDER);
    // Set before the procedure is replaced, so that the first message through it already finds
    // this object.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The call returns the procedure it replaces, kept for passing messages on and for the
    // destructor.
    previousProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditMode::procedure)));
}

EditMode::~EditMode() {
    // The old procedure returns first, so no message can reach this object while its parts go. The
    // timeline goes last, since the session was built on its timer and tracks.
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProcedure));
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    panel.reset();
    session.reset();
    timeline.reset();
}

void EditMode::update() {
    // Runs ahead of the timeline, so that what the session does to the timer or tracks counts in
    // this frame.
    session->beforeFrame();
    timeline->update();
}

void EditMode::draw() {
    timeline->draw();
    if (session->panelShown()) {
        EditorPanelState state;
        state.playing = session->isPlaying();
        state.seconds = timeline->getPlayer()->getTime();
        panel->draw(session->model(), state);
    }
}

LRESULT EditMode::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* mode = reinterpret_cast<EditMode*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (mode != nullptr) {
        // Key presses end here even when the editor has no action for them; the previous procedure
        // does not see them.
        if (message == WM_KEYDOWN) {
            mode->onKey(static_cast<int>(wParam));
            return 0;
        }
        if (message == WM_MOUSEWHEEL) {
            mode->onWheel(wParam);
            return 0;
        }
    }
    WNDPROC next = mode != nullptr ? mode->previousProcedure : WindowProc;
    return CallWindowProcA(next, window, message, wParam, lParam);
}

void EditMode::onKey(int virtualKey) {
    const auto action = mapEditorKey(virtualKey, held(VK_CONTROL), held(VK_SHIFT));
    // Only an action that execute answers with false goes on, so Escape quits just when the
    // session has not used it.
    if (!action || session->execute(*action)) {
        return;
    }
    if (action->command == EditorCommand::toggleFullscreen) {
        toggleFullscreen();
    } else if (action->command == EditorCommand::cancelEntryOrQuit) {
        PostQuitMessage(0);
    }
}

void EditMode::onWheel(WPARAM wParam) {
    const int rows = wheelRows(wParam);
    const EditorAction step{rows < 0 ? EditorCommand::rowUp : EditorCommand::rowDown};
    // The sign picks the command and the size the repeats: -3 runs rowUp three times.
    for (int i = 0; i < (rows < 0 ? -rows : rows); ++i) {
        session->execute(step);
    }
}

void EditMode::toggleFullscreen() {
    fullscreen = !fullscreen;
    if (fullscreen) {
        // A borderless window over the whole screen, as full-screen windows are on the desktop.
        SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
        SetWindowPos(window, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                     GetSystemMetrics(SM_CYSCREEN), SWP_NOZORDER);
    } else {
        SetWindowLongPtrA(window, GWL_STYLE,
                          static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
        SetWindowPos(window, nullptr, 0, 0, kPictureWidth * kWindowScale,
                     kPictureHeight * kWindowScale, SWP_NOZORDER);
    }
}

int runEditProgram() {
    RunSettings settings;
    settings.fullscreen = false;
    // Escape has to reach the key map, where it may cancel a typed number instead of quitting.
    settings.escapeQuits = false;
    return runProgram(
        [](HWND window) -> std::unique_ptr<FrameContent> {
            auto timeline = std::make_unique<Timeline>();
            timeline->startUp(window, GetTickCount());
            return std::make_unique<EditMode>(window, std::move(timeline));
        },
        settings);
}
