// A progress bar for grumblefern-archive on standard error: shown only when standard error is
// a terminal and the work is more than a few MB, redrawn at most ten times a second, and
// cleared when done. Standard library and the terminal check only.
#pragma once

#include <chrono>
#include <cstdint>

class Progress {
public:
    // `what` names the work ("extracting", "packing"); `total` is its size in bytes.
    Progress(const char* what, std::uint64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of the total bytes are through.
    void update(std::uint64_t done);

private:
    const char* what_;
    std::uint64_t total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};
