// The start-up lines of GRUMBLEFERN_VERBOSE=1.
#include "platform/win32/VerboseDrivers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::win32 {

// Only the exact value 1 counts: unset, empty, 0 or true all keep the reports off. The environment
// is read again on each call, so no answer is cached here.
bool verbose() {
    const char* value = std::getenv("GRUMBLEFERN_VERBOSE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void reportVideoDriver(const char* name) {
    if (verbose()) {
        std::fprintf(stderr, "video driver: %s\n", name != nullptr ? name : "none");
    }
}

void reportPresenting(const char* how) {
    if (verbose()) {
        std::fprintf(stderr, "presenting: %s\n", how);
    }
}

} // namespace platform::win32
