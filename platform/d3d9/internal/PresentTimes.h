// The start-up report a measuring tool may ask for: when GRUMBLEFERN_REPORT_START names a file,
// the monotonic clock's time (CLOCK_MONOTONIC) and the CPU time the process has used so far, in
// seconds, are written to it for the first two pictures presented, one line each, as soon as
// each is on the screen: for the demo, its loading picture and its first frame. A tool that noted
// the same clock before starting the program reads from it how long people wait, and from the
// CPU time how much of that was the program's own work. Without the variable nothing is written.
// Touches that one file; private to platform/d3d9.
#pragma once

#include <cstdio>
#include <memory>

namespace platform::d3d9 {

class PresentTimes {
public:
    // Opens the file named by the variable, if any; one that cannot be written is said on the
    // standard error and otherwise ignored: the report must not stop the program.
    PresentTimes();

    // Called after each presented picture.
    void presented();

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    int reported_ = 0;
};

} // namespace platform::d3d9
