// Fuzz target: arbitrary bytes as a material file, loaded through the material proxy and
// applied to a headless device (which records its state block). The one texture a material
// may name by this file name exists.
#include "engine/render/MaterialProxy.h"
#include "fuzz/engine/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > enginefuzz::kMaxInputSize) {
        return 0;
    }
    static enginefuzz::FuzzWorld world;
    static const bool prepared = [] {
        // A 1x1 BMP for "texture" and "envmap" elements that name "t.bmp".
        const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0,   0, 0,  40,
                                     0,   0,   0,  1, 0, 0, 0, 1, 0, 0, 0,  1,   0, 24, 0,
                                     0,   0,   0,  0, 4, 0, 0, 0, 0, 0, 0,  0,   0, 0,  0,
                                     0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  255, 0};
        world.write("t.bmp", bmp, sizeof bmp);
        return true;
    }();
    (void)prepared;

    world.write("fuzz.xml", data, size);
    engine::MaterialProxy proxy;
    try {
        engine::Material* material = proxy.get("fuzz.xml");
        material->apply(true, true);
        material->apply(false, true);
    } catch (const std::string&) {
    }
    return 0;
}
