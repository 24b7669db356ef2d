// The compositor's globals, read once through a connection of our own, for the one question
// whether it offers a seat.
#include "platform/win32/WaylandSeat.h"

#include <SDL.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace platform::win32 {
namespace {

// SDL tries X11 before Wayland unless Wayland is asked for by name.
bool sdlWouldStartWayland() {
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver != nullptr && driver[0] != '\0') {
        return std::strncmp(driver, "wayland", 7) == 0;
    }
    const char* x11Display = std::getenv("DISPLAY");
    return x11Display == nullptr || x11Display[0] == '\0';
}

void noteGlobal(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface,
                uint32_t /*version*/) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        *static_cast<bool*>(data) = true;
    }
}

void ignoreRemovedGlobal(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

const wl_registry_listener kGlobals = {noteGlobal, ignoreRemovedGlobal};

} // namespace

bool waylandCompositorLacksSeat() {
    if (!sdlWouldStartWayland()) {
        return false;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false; // no compositor: SDL's own start fails cleanly
    }
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kGlobals, &seat);
    // The globals come in one burst before the round trip's answer.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && !seat;
}

} // namespace platform::win32
