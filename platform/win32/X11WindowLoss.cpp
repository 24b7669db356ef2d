// Window loss on X11: an Xlib error handler placed in front of the one SDL installed, and the
// DestroyNotify events SDL passes on as system events. Touches Xlib's process-wide error handler
// and the X window ids of SDL's windows, nothing else.
#include "platform/win32/X11WindowLoss.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <map>
#include <set>

#if !defined(SDL_VIDEO_DRIVER_X11)
#error "the window layer expects an SDL built with its X11 video driver"
#endif

namespace platform::win32 {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

struct WatchState {
    // The X window of each watched SDL window, as last looked up: SDL replaces a window's X
    // window when a renderer needs another visual, so the id is looked up again wherever SDL may
    // be asked (never inside the error handler, which must not call into SDL or Xlib).
    std::map<SDL_Window*, Window> watched;
    // Destroyed from outside; kept after the SDL window goes, for the errors its clean-up causes.
    std::set<Window> lost;
    ErrorHandler previous = nullptr;
    bool eventWatchAdded = false;
};

WatchState& watchState() {
    static WatchState state;
    return state;
}

Window x11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

void lookUpWatchedWindowsAgain() {
    for (auto& [sdlWindow, x11Window] : watchState().watched) {
        x11Window = x11WindowOf(sdlWindow);
    }
}

bool isWatched(Window window) {
    for (const auto& [sdlWindow, x11Window] : watchState().watched) {
        if (x11Window == window) {
            return true;
        }
    }
    return false;
}

// Runs on the thread whose X request failed (the main thread: only it talks to the display).
int onXError(Display* display, XErrorEvent* error) {
    WatchState& state = watchState();
    if (state.lost.count(error->resourceid) != 0) {
        return 0;
    }
    const bool noSuchWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (noSuchWindow && isWatched(error->resourceid)) {
        state.lost.insert(error->resourceid);
        return 0;
    }
    // After a loss SDL still handles the dead window's last events, with requests about windows
    // derived from it; the run is ending like a close, and none of that may end it otherwise.
    if (noSuchWindow && !state.lost.empty()) {
        return 0;
    }
    // Any other error is as fatal as it was before.
    return state.previous != nullptr ? state.previous(display, error) : 0;
}

// Sees each event as SDL queues it, so that a DestroyNotify counts before the next present.
int watchEvents(void* /*userData*/, SDL_Event* event) {
    noteWindowSystemEvent(*event);
    return 0;
}

void installErrorHandler() {
    WatchState& state = watchState();
    // SDL puts back the handler it found when its video ends, so a new start installs ours again.
    const ErrorHandler replaced = XSetErrorHandler(onXError);
    if (replaced != onXError) {
        state.previous = replaced;
    }
}

} // namespace

void watchForWindowLoss(SDL_Window* window) {
    const Window x11Window = window != nullptr ? x11WindowOf(window) : 0;
    if (x11Window == 0) {
        return;
    }
    installErrorHandler();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    WatchState& state = watchState();
    if (!state.eventWatchAdded) {
        SDL_AddEventWatch(watchEvents, nullptr);
        state.eventWatchAdded = true;
    }
    state.watched[window] = x11Window;
}

void stopWatchingForWindowLoss(SDL_Window* window) {
    watchState().watched.erase(window);
}

void noteWindowSystemEvent(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& x11Event = event.syswm.msg->msg.x11.event;
    if (x11Event.type != DestroyNotify) {
        return;
    }
    // The X window SDL itself replaced is destroyed too; it is not the one shown now.
    lookUpWatchedWindowsAgain();
    if (isWatched(x11Event.xdestroywindow.window)) {
        watchState().lost.insert(x11Event.xdestroywindow.window);
    }
}

bool windowWasLost(SDL_Window* window) {
    WatchState& state = watchState();
    if (state.watched.count(window) == 0) {
        return false;
    }
    // Whatever the X server has sent so far, a DestroyNotify included, reaches the watch.
    SDL_PumpEvents();
    const auto found = state.watched.find(window);
    found->second = x11WindowOf(window);
    return state.lost.count(found->second) != 0;
}

} // namespace platform::win32
