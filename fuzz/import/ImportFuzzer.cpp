// Fuzz target: arbitrary bytes as a glTF file (binary when they start with the "glTF" magic, JSON
// otherwise) given to the importer. A refusal must say why; whatever the importer accepts must
// load through the scene proxy (meshes, materials and textures with it) without an error and
// draw on a headless device. Each input is imported into an emptied folder of its own, from
// which the engine then reads its loose data files.
#include "engine/scene/SceneProxy.h"
#include "engine/scene/SceneRenderer.h"
#include "fuzz/engine/FuzzSupport.h"
#include "tools/import/GltfImporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

namespace fs = std::filesystem;

constexpr char kBinaryMagic[] = {'g', 'l', 'T', 'F'};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

void loadAndDraw(enginefuzz::FuzzWorld& world, const std::string& sceneFile) {
    engine::SceneProxy proxy;
    engine::Scene* scene = proxy.get(sceneFile);
    IDirect3DDevice9* device = world.device.get();
    device->BeginScene();
    if (!scene->cameras.empty()) {
        engine::drawScene(*scene, *scene->cameras.front());
    } else {
        engine::applySceneLights(*scene);
        engine::drawSceneObjects(*scene);
    }
    device->EndScene();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > enginefuzz::kMaxInputSize) {
        return 0;
    }
    static enginefuzz::FuzzWorld world;
    const fs::path folder = world.path();
    const fs::path output = folder / "out";
    std::error_code ignored;
    fs::remove_all(output, ignored);
    dataFileSettings().looseFilePattern = (output / "%s").string();

    const bool binary = size >= sizeof kBinaryMagic && std::memcmp(data, kBinaryMagic, 4) == 0;
    const std::string name = binary ? "model.glb" : "model.gltf";
    world.write(name, data, size);
    importer::ImportResult result;
    try {
        result = importer::importGltf(folder / name, output);
    } catch (const std::string& refusal) {
        if (refusal.empty()) {
            fail("the importer refused the input without a message");
        }
        return 0;
    }
    try {
        loadAndDraw(world, result.sceneFile);
    } catch (const std::string& message) {
        fail("the importer accepted the input, and loading its output failed:\n" + message);
    }
    return 0;
}
