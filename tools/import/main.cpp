// grumblefern-import INPUT.gltf|INPUT.glb OUTPUT-FOLDER: converts a glTF 2.0 file into meshes,
// materials, textures and a scene file that the engine loads from OUTPUT-FOLDER.
#include "tools/import/GltfImporter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: grumblefern-import INPUT.gltf|INPUT.glb OUTPUT-FOLDER\n");
        return 2;
    }
    try {
        const importer::ImportResult result = importer::importGltf(argv[1], argv[2]);
        for (const std::string& note : result.notes) {
            std::fprintf(stderr, "note: %s\n", note.c_str());
        }
        std::printf("%zu files written; the scene is %s\n", result.files.size(),
                    result.sceneFile.c_str());
        return 0;
    } catch (const std::string& message) {
        std::fprintf(stderr, "grumblefern-import: %s\n", message.c_str());
        return 1;
    }
}
