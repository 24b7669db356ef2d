// The look at a Wayland compositor before SDL's video starts: SDL 2.26's Wayland driver writes
// through a missing input record while it starts on a compositor that offers no seat (no
// keyboard or pointer, as weston's headless back end), and the process dies. The window layer
// asks first and treats such a compositor as no display. Touches only the environment and a
// short connection of its own to the compositor.
#pragma once

namespace platform::win32 {

// True when SDL would start its Wayland video driver now (asked for by SDL_VIDEODRIVER, or no X
// display to prefer) and the compositor it would connect to answers without a seat.
bool waylandCompositorLacksSeat();

} // namespace platform::win32
