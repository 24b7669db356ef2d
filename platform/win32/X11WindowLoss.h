// Notices when an X server destroys one of the program's windows from outside (xdotool
// windowclose, a crashed window manager). Xlib's default reaction to the errors that follow is to
// end the process with status 1, which loses what the program would save at its end; instead the
// errors about a watched window mark it as lost, and so does its DestroyNotify, and the window
// layer turns the loss into a close. Does nothing for windows of other video drivers. Private to
// platform/win32; only SDL's types are named here.
#pragma once

struct SDL_Window;
union SDL_Event;

namespace platform::win32 {

// Starts watching a window just created by SDL (installs the error handler, chaining to the one
// that was there, and asks SDL for the X events it would otherwise swallow).
void watchForWindowLoss(SDL_Window* window);

// Stops watching a window about to be destroyed by the program itself. Errors about a window that
// was lost are still ignored after this, since destroying it causes some.
void stopWatchingForWindowLoss(SDL_Window* window);

// Marks a watched window as lost when the event says the X server destroyed it (called for every
// event SDL queues).
void noteWindowSystemEvent(const SDL_Event& event);

// Whether the X server destroyed this window (an error about it or its DestroyNotify came, which
// it first looks for among the events that arrived). Nothing may touch a lost window's X window
// again, not even to destroy it or its renderer: Xlib reports the failures only through the error
// handler, and some callers go on with what the failed requests left undefined.
bool windowWasLost(SDL_Window* window);

} // namespace platform::win32
