// Command-line parsing for the capture tool: every value is checked, nothing is guessed.
#include "tools/capture/CaptureOptions.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace capture {

// Turns the argument list into a filled CaptureOptions, or throws UsageError naming the option and
// what was wrong with it. The parse loop reads one option name and then its value, and sends
// numeric values through parseWhole or parseNumber, which hold the range checks. The rest of the
// capture code can therefore rely on the ranges listed here, such as a frame rate above zero to
// divide by.
const char* const kCaptureUsage =
    "usage: grumblefern-capture [-o OUT] [--fps N] [--from S] [--seconds S] [--scale K]\n"
    "                           [--scene SCENE.xml]\n"
    "  -o OUT       video file (default grumblefern.mp4; needs ffmpeg), or a folder for numbered\n"
    "               PNG frames and music.wav when ffmpeg is not installed\n"
    "  --fps N      frames a second, 1 to 240 (default 60)\n"
    "  --from S     start at S seconds of music, before its end (default 0)\n"
    "  --seconds S  capture S seconds, more than 0 (default: to the end of the music)\n"
    "  --scale K    enlarge every frame K times, 1 to 8 (default 1)\n"
    "  --scene SCENE.xml  record grumblefern-view's orbit round a scene instead of the demo:\n"
    "               one turn in 12 seconds from the front, in silence (default: one turn)\n";

namespace {

// The longest stretch of time the options take: a day.
constexpr double kLongestSeconds = 86400.0;

// Whether the lowest value of a range is allowed itself (a length of 0 is not).
enum class Low { included, excluded };

// The whole text must be a number: "60fps" fails because end stops at the f, and an empty text
// because end never moves. NaN slips past both range comparisons, so isfinite has to catch it.
double parseNumber(std::string_view option, const char* text, double low, double high,
                   Low lowIs = Low::included) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    const bool tooLow = lowIs == Low::included ? value < low : value <= low;
    if (end == text || *end != '\0' || !std::isfinite(value) || tooLow || value > high) {
        const std::string range =
            lowIs == Low::included ? "from " + plainNumber(low) + " to " + plainNumber(high)
                                   : "above " + plainNumber(low) + ", up to " + plainNumber(high);
        throw UsageError{std::string(option) + ": not a number " + range + ": " + text};
    }
    return value;
}

int parseWhole(std::string_view option, const char* text, int low, int high) {
    const double value = parseNumber(option, text, low, high);
    // "30.5" is refused here, while "6e1" passes as 60. The range check has already kept the value
    // between two ints, so the cast below cannot overflow.
    if (value != std::floor(value)) {
        throw UsageError{std::string(option) + ": not a whole number: " + text};
    }
    return static_cast<int>(value);
}

} // namespace

std::string plainNumber(double value) {
    // Default stream formatting does the rounding: 29.970029 gives 29.97, and 1234567 gives
    // 1.23457e+06.
    std::ostringstream text;
    text << value;
    return text.str();
}

CaptureOptions parseCaptureOptions(int argc, const char* const* argv) {
    CaptureOptions options;
    for (int i = 0; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-h" || option == "--help") {
            // Parsing goes on after help, so a bad option later in the line still throws.
            options.help = true;
            continue;
        }
        // Runs before the name is compared, so a misspelt last option ends here too, hence the
        // double wording.
        if (i + 1 >= argc) {
            throw UsageError{"missing value or unknown option: " + std::string(option)};
        }
        // Whatever follows an option is its value, even with a leading dash. A repeated option
        // overwrites the earlier one.
        const char* value = argv[++i];
        if (option == "-o") {
            options.output = value;
        } else if (option == "--fps") {
            options.fps = parseWhole(option, value, 1, 240);
        } else if (option == "--from") {
            options.fromSeconds = parseNumber(option, value, 0.0, kLongestSeconds);
        } else if (option == "--seconds") {
            options.seconds = parseNumber(option, value, 0.0, kLongestSeconds, Low::excluded);
        } else if (option == "--scale") {
            options.scale = parseWhole(option, value, 1, 8);
        } else if (option == "--scene") {
            options.scene = value;
        } else {
            throw UsageError{"unknown option: " + std::string(option)};
        }
    }
    if (options.output.empty()) {
        throw UsageError{"-o: empty output name"};
    }
    if (options.scene && options.scene->empty()) {
        throw UsageError{"--scene: empty scene name"};
    }
    return options;
}

} // namespace capture
