// While a message box waits for its OK button, SIGTERM and SIGINT end the program at once with
// status 1, the status the program ends with after an error box. Without this the signals only
// queue SDL's quit event, which nothing reads while the box is up, and the box stays. On X11 SDL
// shows the box from a child process of its own; that child is made to die with the program.
// Touches the process's handlers of the two signals and its fork hooks; private to platform/win32.
#pragma once

#include <signal.h>

namespace platform::win32 {

// Holds the handlers for as long as it lives; the handlers found are put back afterwards.
class SignalsEndTheBox {
public:
    SignalsEndTheBox();
    ~SignalsEndTheBox();
    SignalsEndTheBox(const SignalsEndTheBox&) = delete;
    SignalsEndTheBox& operator=(const SignalsEndTheBox&) = delete;

private:
    struct sigaction previousTerminate_ {};
    struct sigaction previousInterrupt_ {};
};

} // namespace platform::win32
