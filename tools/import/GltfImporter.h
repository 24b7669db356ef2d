// grumblefern-import's conversion: a glTF 2.0 file (.gltf or .glb) into a folder the engine
// loads: one MESH1 file per mesh (split when it needs more vertices than 16-bit indices reach),
// one material XML per material, the base colour textures as PNG files and one scene XML with the
// node tree, poses, cameras and lights. Everything is converted in memory first; the folder is
// only written once the whole input has been accepted. Reads the input file and the files it
// names beside it; writes only into the output folder, under names it makes itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace importer {

struct ImportResult {
    std::string sceneFile;          // the scene's data file name inside the output folder
    std::vector<std::string> files; // every file written, in writing order
    std::vector<std::string> notes; // what was approximated, one line each
};

// Converts `input` into `outputFolder` (created when missing). Throws a std::string saying what
// could not be read or represented; nothing is written then.
ImportResult importGltf(const std::filesystem::path& input,
                        const std::filesystem::path& outputFolder);

} // namespace importer
