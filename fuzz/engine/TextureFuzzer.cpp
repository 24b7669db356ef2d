// Fuzz target: arbitrary bytes as an image file, decoded through the texture proxy on a
// headless device; a decoded texture's levels are read back.
#include "engine/resources/TextureProxy.h"
#include "fuzz/engine/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > enginefuzz::kMaxInputSize) {
        return 0;
    }
    static enginefuzz::FuzzWorld world;
    world.write("fuzz.img", data, size);
    engine::TextureProxy proxy;
    try {
        engine::Texture* texture = proxy.get("fuzz.img");
        D3DSURFACE_DESC description{};
        const DWORD levels = texture->d3dTexture->GetLevelCount();
        for (DWORD level = 0; level < levels; ++level) {
            texture->d3dTexture->GetLevelDesc(level, &description);
        }
    } catch (const std::string&) {
    }
    return 0;
}
