// The signal handlers of a showing message box, and the fork hook that ties the box's own process
// to the program's life.
#include "platform/win32/BoxSignals.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform::win32 {

namespace {

// What the program returns after an error box.
constexpr int kStatusAfterBox = 1;

// Read in a freshly forked child, where only the forking thread exists.
volatile sig_atomic_t boxShowing = 0;
pid_t boxOwner = 0;

extern "C" void endProgramFromBox(int /*signal*/) {
    _exit(kStatusAfterBox);
}

// Runs in every child forked while a box shows (SDL's process that draws the box): it is killed
// when the program ends, and ends at once if the program already did.
extern "C" void tieChildToProgram() {
    if (boxShowing == 0) {
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxOwner) {
        _exit(kStatusAfterBox);
    }
}

void registerForkHookOnce() {
    static const bool registered = pthread_atfork(nullptr, nullptr, tieChildToProgram) == 0;
    (void)registered;
}

} // namespace

SignalsEndTheBox::SignalsEndTheBox() {
    registerForkHookOnce();
    boxOwner = getpid();
    boxShowing = 1;
    struct sigaction ending {};
    ending.sa_handler = endProgramFromBox;
    sigemptyset(&ending.sa_mask);
    sigaction(SIGTERM, &ending, &previousTerminate_);
    sigaction(SIGINT, &ending, &previousInterrupt_);
}

SignalsEndTheBox::~SignalsEndTheBox() {
    sigaction(SIGTERM, &previousTerminate_, nullptr);
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    boxShowing = 0;
}

} // namespace platform::win32
