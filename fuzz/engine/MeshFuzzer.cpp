// Fuzz target: arbitrary bytes as a MESH1 file, loaded through the mesh proxy and drawn twice
// on a headless device. Materials named "m.xml" exist; any other name fails to load.
#include "engine/render/MeshProxy.h"
#include "fuzz/engine/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > enginefuzz::kMaxInputSize) {
        return 0;
    }
    static enginefuzz::FuzzWorld world;
    static const bool prepared = [] {
        world.write("m.xml", std::string("<m><cull mode=\"none\"/><zbuffer mode=\"true\"/></m>"));
        return true;
    }();
    (void)prepared;

    world.write("fuzz.mesh", data, size);
    engine::MeshProxy proxy;
    try {
        engine::StaticMesh* mesh = proxy.get("fuzz.mesh");
        world.device.get()->BeginScene();
        mesh->draw();
        mesh->draw();
        world.device.get()->EndScene();
    } catch (const std::string&) {
    }
    return 0;
}
