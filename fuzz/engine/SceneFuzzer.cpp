// Fuzz target: arbitrary bytes as a scene file, loaded through the scene proxy; every camera
// is applied (targets may form rings) and every node's world matrix computed. A mesh named
// "box.mesh" exists.
#include "engine/scene/SceneProxy.h"
#include "fuzz/engine/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > enginefuzz::kMaxInputSize) {
        return 0;
    }
    static enginefuzz::FuzzWorld world;
    static const bool prepared = [] {
        world.write("m.xml", std::string("<m/>"));
        // MESH1, one vertex, one submesh "m.xml" with one triangle (0, 0, 0).
        std::string mesh = "MESH1";
        mesh += std::string("\x01\x00\x00\x00", 4) + std::string(36, '\0');
        mesh += std::string("\x01\x00\x00\x00", 4) + std::string("m.xml\0", 6);
        mesh += std::string("\x01\x00\x00\x00", 4) + std::string(6, '\0');
        world.write("box.mesh", mesh);
        return true;
    }();
    (void)prepared;

    world.write("fuzz.xml", data, size);
    engine::SceneProxy proxy;
    try {
        engine::Scene* scene = proxy.get("fuzz.xml");
        for (engine::Camera* camera : scene->cameras) {
            camera->apply();
        }
        float sink = 0.0f;
        for (engine::Entity* node : scene->dummies) {
            sink += node->getWorldMatrix()[12];
        }
        for (engine::Object* node : scene->objects) {
            sink += node->getWorldMatrix()[12];
        }
        for (engine::Light* node : scene->lights) {
            sink += node->getWorldMatrix()[12];
        }
        volatile float keep = sink;
        (void)keep;
    } catch (const std::string&) {
    }
    return 0;
}
