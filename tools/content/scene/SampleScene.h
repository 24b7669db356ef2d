// The sample scene of the default content: a block-extruded GRUMBLEFERN logo on a lathed
// pedestal, a sphere and a floor, each with a texture from the picture painters, lit by two
// lights and seen by two cameras. Not part of the demo's run; grumblefern-view and the capture
// tool show it. Writes only the files named here, into the folder it is given.
#pragma once

#include "tools/content/pictures/Lettering.h"

#include <array>
#include <string>

namespace scene_content {

// The scene file, the name the viewer is given.
inline constexpr char kSampleScene[] = "sample.xml";

// Every file the generator writes, the scene first; content/CMakeLists.txt lists the same.
inline constexpr std::array<const char*, 13> kSampleSceneFiles = {
    kSampleScene,        "sample-logo.mesh", "sample-pedestal.mesh", "sample-sphere.mesh",
    "sample-floor.mesh", "sample-logo.xml",  "sample-pedestal.xml",  "sample-sphere.xml",
    "sample-floor.xml",  "sample-logo.png",  "sample-stone.png",     "sample-sphere.png",
    "sample-floor.png",
};

// Writes every file of the scene into `folder`, the logo lettered in the fonts of
// `lettering`. Throws std::runtime_error when a file cannot be written or a font used.
void writeSampleScene(const std::string& folder, pictures::Lettering& lettering);

} // namespace scene_content
