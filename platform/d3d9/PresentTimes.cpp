// The start-up report: two lines of the monotonic clock, then the file is closed.
#include "platform/d3d9/internal/PresentTimes.h"

#include <cstdlib>
#include <ctime>

namespace platform::d3d9 {

namespace {

constexpr const char* kReportVariable = "GRUMBLEFERN_REPORT_START";
constexpr int kReportedPresents = 2;

} // namespace

PresentTimes::PresentTimes() {
    const char* path = std::getenv(kReportVariable);
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    file_.reset(std::fopen(path, "w"));
    if (file_ == nullptr) {
        std::fprintf(stderr, "cannot write the start-up report %s\n", path);
    }
}

void PresentTimes::presented() {
    if (file_ == nullptr) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(file_.get(), "%lld.%09ld %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                 now.tv_nsec, static_cast<long long>(cpu.tv_sec), cpu.tv_nsec);
    // Line by line, for a reader that polls the file while the program runs.
    std::fflush(file_.get());
    if (++reported_ == kReportedPresents) {
        file_.reset();
    }
}

} // namespace platform::d3d9
