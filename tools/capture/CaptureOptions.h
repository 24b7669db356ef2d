// The command line of grumblefern-capture: where to write, how many frames a second, which stretch
// of the music, and how much to enlarge each frame.
#pragma once

#include <optional>
#include <string>

namespace capture {

struct CaptureOptions {
    std::string output = "grumblefern.mp4"; // a video file, or a folder for PNG frames and a WAV
    int fps = 60;
    double fromSeconds = 0.0;
    std::optional<double> seconds; // the rest of the music when absent
    int scale = 1;
    // A scene to record the viewer's orbit of instead of the demo (grumblefern-view's SCENE).
    std::optional<std::string> scene;
    bool help = false;
};

// A command line the tool cannot follow, with what is wrong in it; the tool prints the usage
// after it and ends with status 2.
struct UsageError {
    std::string message;
};

// Parses the arguments after the program name; throws UsageError.
CaptureOptions parseCaptureOptions(int argc, const char* const* argv);

// A number as a person writes it: up to six significant digits, no trailing zeros (1, 240, 0.5).
std::string plainNumber(double value);

extern const char* const kCaptureUsage;

} // namespace capture
