// Command-line parsing for the capture tool: every value is checked, nothing is guessed.
#include "tools/capture/CaptureOptions.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace capture {

const char* const kCaptureUsage =
    "usage: grumblefern-capture [-o OUT] [--fps N] [--from S] [--seconds S] [--scale K]\n"
    "  -o OUT       video file (default grumblefern.mp4; needs ffmpeg), or a folder for numbered\n"
    "               PNG frames and music.wav when ffmpeg is not installed\n"
    "  --fps N      frames a second, 1 to 240 (default 60)\n"
    "  --from S     start at S seconds of music (default 0)\n"
    "  --seconds S  capture S seconds (default: to the end of the music)\n"
    "  --scale K    enlarge every frame K times, 1 to 8 (default 1)\n";

namespace {

double parseNumber(std::string_view option, const char* text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < low || value > high)
        throw std::string(option) + ": not a number from " + std::to_string(low) + " to " +
            std::to_string(high) + ": " + text + "\n" + kCaptureUsage;
    return value;
}

int parseWhole(std::string_view option, const char* text, int low, int high) {
    const double value = parseNumber(option, text, low, high);
    if (value != std::floor(value))
        throw std::string(option) + ": not a whole number: " + text + "\n" + kCaptureUsage;
    return static_cast<int>(value);
}

} // namespace

CaptureOptions parseCaptureOptions(int argc, const char* const* argv) {
    CaptureOptions options;
    for (int i = 0; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-h" || option == "--help") {
            options.help = true;
            continue;
        }
        if (i + 1 >= argc)
            throw "missing value or unknown option: " + std::string(option) + "\n" + kCaptureUsage;
        const char* value = argv[++i];
        if (option == "-o")
            options.output = value;
        else if (option == "--fps")
            options.fps = parseWhole(option, value, 1, 240);
        else if (option == "--from")
            options.fromSeconds = parseNumber(option, value, 0.0, 86400.0);
        else if (option == "--seconds")
            options.seconds = parseNumber(option, value, 0.0, 86400.0);
        else if (option == "--scale")
            options.scale = parseWhole(option, value, 1, 8);
        else
            throw "unknown option: " + std::string(option) + "\n" + kCaptureUsage;
    }
    if (options.output.empty())
        throw std::string("-o: empty output name\n") + kCaptureUsage;
    return options;
}

} // namespace capture
