// The command line of grumblefern-view, and where it makes the data file layer look for the
// scene and everything the scene names. Touches the data file settings only.
#pragma once

#include <optional>
#include <string>

namespace viewer {

struct ViewerOptions {
    std::string scene;               // a file on disk, or a data file name
    std::optional<std::string> shot; // PNG to render one frame into, with no window
    unsigned width = 640;            // size of the shot
    unsigned height = 480;
    std::optional<std::string> archive; // a content archive to read from instead of the demo's
    std::optional<int> camera;          // the camera to start with; -1 is the orbit
    bool help = false;
};

// A command line the viewer cannot follow; it prints the usage after it and ends with status 2.
struct UsageError {
    std::string message;
};

// Parses the arguments after the program name; throws UsageError.
ViewerOptions parseViewerOptions(int argc, const char* const* argv);

extern const char* const kViewerUsage;

// Points the data file layer at the scene's source and returns the name to load the scene by.
// With --archive, names are read from that archive (under the demo's password), then as loose
// files from data/. A scene that is a file on disk is read with everything it names from its
// folder, and from no archive. Otherwise the scene is a name looked up as the demo looks up its
// content: in the content archive of the current folder, then in data/.
std::string useSceneSource(const ViewerOptions& options);

} // namespace viewer
