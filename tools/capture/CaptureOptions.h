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
    bool help = false;
};

// Parses the arguments after the program name; throws std::string with a usage message on error.
CaptureOptions parseCaptureOptions(int argc, const char* const* argv);

extern const char* const kCaptureUsage;

} // namespace capture
