// Drawing the progress bar.
#include "tools/archive/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Work below this size is over before a bar would help.
constexpr std::uint64_t kShownFrom = 4u << 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

} // namespace

// A total of 0, which FileSink passes to turn the bar off, is below kShownFrom, so update()
// returns before it divides by total_.
Progress::Progress(const char* what, std::uint64_t total)
    : what_(what), total_(total), shown_(total >= kShownFrom && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    if (drawn_) {
        // Blanks 80 columns and returns the cursor, so the next message starts on a clean line.
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 40, "");
    }
}

void Progress::update(std::uint64_t done) {
    if (!shown_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once, whatever lastDraw_ holds.
    if (drawn_ && now - lastDraw_ < kRedrawEvery) {
        return;
    }
    lastDraw_ = now;
    drawn_ = true;
    const std::uint64_t shownDone = done < total_ ? done : total_;
    // Multiplying first keeps the fraction: 3 MB of 8 MB gives 3 * 40 / 8 = 15 marks, shown as
    // 37%.
    const int filled = static_cast<int>(shownDone * kBarWidth / total_);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%% %llu/%llu MB", what_, bar,
                 static_cast<int>(shownDone * 100 / total_),
                 static_cast<unsigned long long>(shownDone >> 20),
                 static_cast<unsigned long long>(total_ >> 20));
    std::fflush(stderr);
}
