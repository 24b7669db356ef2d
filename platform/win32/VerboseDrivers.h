// With GRUMBLEFERN_VERBOSE=1 in the environment, the platform layer says on standard error which
// video driver, presenting path and sound output it uses, once each at start-up, so that a person
// can tell a Wayland session from SDL's silent fall back to X11 (or a sound server from plain
// ALSA). Touches only the environment and standard error.
#pragma once

namespace platform::win32 {

bool verbose();

// "video driver: <name>" when verbose.
void reportVideoDriver(const char* name);

// "presenting: <how>" when verbose: through which renderer, or through the window's surface,
// the picture reaches the window.
void reportPresenting(const char* how);

} // namespace platform::win32
