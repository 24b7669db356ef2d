// Command-line parsing of the viewer and the choice of its data file source.
#include "tools/view/ViewerOptions.h"

#include "datafile/DataFile.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace viewer {

// Turns the command line into a ViewerOptions, then turns those options into data file settings
// and a name to load. Parsing comes first and touches no file or global; useSceneSource then
// changes the shared settings, so it must run before the scene is loaded. Syntax errors are thrown
// as UsageError, and a folder that cannot be used as a std::string, which lets the caller tell the
// two apart.
const char* const kViewerUsage =
    "usage: grumblefern-view SCENE.xml [--shot OUT.png] [--size WxH] [--camera N|orbit]\n"
    "                        [--archive FILE]\n"
    "  SCENE.xml        a scene file on disk (read with the files it names from its folder),\n"
    "                   or a name in the content archive or data/ of the current folder\n"
    "  --shot OUT.png   render one frame into a PNG file, with no window\n"
    "  --size WxH       size of the shot, 1 to 4096 each way (default 640x480)\n"
    "  --camera N       start with the scene's camera N (from 0), or with the orbit camera\n"
    "  --archive FILE   read the scene from this content archive\n"
    "In the window: drag with the left button to turn, the wheel to zoom, C or Tab for the\n"
    "next camera, O for the orbit camera, Escape to leave.\n";

namespace {

// The usage text and both --size messages spell this limit out, so they have to change together
// with it.
constexpr long kLargestSide = 4096;

// strtol alone would accept leading spaces and a sign, so the first character must be a digit.
// Otherwise end stays null, which counts as failure just as leftover characters do. An overflowing
// number comes back as LONG_MAX and fails the upper limit.
long parseSide(std::string_view text, const std::string& whole) {
    const std::string digits(text);
    char* end = nullptr;
    const long value = digits.empty() || digits[0] < '0' || digits[0] > '9'
                           ? 0
                           : std::strtol(digits.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || value < 1 || value > kLargestSide) {
        throw UsageError{"--size: not two whole numbers from 1 to 4096 as WxH: " + whole};
    }
    return value;
}

// Splits at the first 'x': "640x480" gives 640 and 480, while "640x480x2" leaves "480x2" for the
// height, which is refused.
void parseSize(const std::string& text, ViewerOptions& options) {
    const std::size_t cross = text.find('x');
    if (cross == std::string::npos) {
        throw UsageError{"--size: not two whole numbers from 1 to 4096 as WxH: " + text};
    }
    options.width = static_cast<unsigned>(parseSide(std::string_view(text).substr(0, cross), text));
    options.height =
        static_cast<unsigned>(parseSide(std::string_view(text).substr(cross + 1), text));
}

// -1 comes back only for "orbit"; a typed "-1" is refused by its first character. Whether the
// scene has the camera is checked once it is loaded.
int parseCamera(const std::string& text) {
    if (text == "orbit") {
        return -1;
    }
    char* end = nullptr;
    const long value =
        text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::strtol(text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || value < 0 || value > 9999) {
        throw UsageError{"--camera: not a camera number or \"orbit\": " + text};
    }
    return static_cast<int>(value);
}

} // namespace

ViewerOptions parseViewerOptions(int argc, const char* const* argv) {
    ViewerOptions options;
    bool sceneGiven = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Parsing goes on after help, so a later bad option still throws; only the scene checks
        // are waived.
        if (option == "-h" || option == "--help") {
            options.help = true;
            continue;
        }
        if (option.empty() || option[0] != '-') {
            if (sceneGiven) {
                throw UsageError{"more than one scene: " + std::string(option)};
            }
            options.scene = option;
            sceneGiven = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw UsageError{"missing value or unknown option: " + std::string(option)};
        }
        const std::string value = argv[++i];
        if (option == "--shot") {
            if (value.empty()) {
                throw UsageError{"--shot: empty file name"};
            }
            options.shot = value;
        } else if (option == "--size") {
            parseSize(value, options);
        } else if (option == "--camera") {
            options.camera = parseCamera(value);
        } else if (option == "--archive") {
            options.archive = value;
        } else {
            throw UsageError{"unknown option: " + std::string(option)};
        }
    }
    if (!sceneGiven && !options.help) {
        throw UsageError{"no scene given"};
    }
    if (options.scene.empty() && !options.help) {
        throw UsageError{"empty scene name"};
    }
    return options;
}

std::string useSceneSource(const ViewerOptions& options) {
    namespace fs = std::filesystem;
    DataFileSettings& settings = dataFileSettings();
    if (options.archive) {
        settings.archiveName = *options.archive;
        return options.scene;
    }
    std::error_code error;
    const fs::path path(options.scene);
    // The error_code overload returns false instead of throwing, so a path that cannot be examined
    // is tried as a data file name.
    if (!fs::is_regular_file(path, error)) {
        return options.scene;
    }
    // "models/a.xml" splits into the folder "models" and the name "a.xml"; a bare "a.xml" has no
    // parent path and is read from ".".
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The folder goes into a pattern whose one %s is the wanted name.
    if (folder.string().find('%') != std::string::npos) {
        throw "cannot read from a folder whose name holds '%': " + folder.string();
    }
    settings.archiveName.clear();
    settings.looseFilePattern = (folder / "%s").string();
    return path.filename().string();
}

} // namespace viewer
