// grumblefern-scene OUT_DIR FONT_DIR: writes the sample scene (meshes, materials, textures and
// the scene file) into OUT_DIR, lettering its logo in the DejaVu fonts found in FONT_DIR.
#include "tools/content/scene/SampleScene.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: grumblefern-scene OUT_DIR FONT_DIR\n");
        return 2;
    }
    try {
        pictures::Lettering lettering(argv[2]);
        scene_content::writeSampleScene(argv[1], lettering);
        std::printf("grumblefern-scene: %zu files in %s\n", scene_content::kSampleSceneFiles.size(),
                    argv[1]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "grumblefern-scene: %s\n", error.what());
        return 1;
    }
}
