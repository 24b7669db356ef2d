// One frame of a scene rendered with no window and written as a PNG file: the viewer's --shot.
// Touches the global device (a headless one of its own for the length of the call) and the
// output file.
#pragma once

#include "platform/d3d9/D3D9Readback.h"
#include "tools/view/ViewerOptions.h"

#include <string>

namespace viewer {

// Renders the scene named `sceneName` (already reachable through the data file layer) at the
// options' size from the options' camera. Throws the engine's text, or std::string when the
// camera does not exist.
platform::d3d9::ColorBuffer renderShot(const std::string& sceneName, const ViewerOptions& options);

// Writes the picture as a PNG file; throws std::string when it cannot.
void savePng(const platform::d3d9::ColorBuffer& picture, const std::string& path);

} // namespace viewer
