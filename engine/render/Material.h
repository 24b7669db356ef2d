// A material: lighting colours, up to two textures and the fixed-function states for blending,
// culling and depth. Applying it sets the device material and replays a state block recorded
// at the first use. Touches the global device; the material holds references of its own on its
// textures, given back when it is destroyed.
#pragma once

#include "engine/resources/HeldResources.h"
#include "engine/resources/Texture.h"
#include "engine/scene/Color.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

namespace engine {

class Material {
public:
    Color emissive{0.0f, 0.0f, 0.0f, 0.0f};
    Color ambient{0.1f, 0.1f, 0.1f, 1.0f};
    Color diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Color specular{0.0f, 0.0f, 0.0f, 0.0f}; // before scaling by shinyness
    float power = 1.0f;
    float shinyness = 0.0f;     // highlights are on only above 1e-20
    Texture* texture = nullptr; // base texture, stage 0; held in heldTextures
    Texture* envmap = nullptr;  // environment map on the next free stage; held in heldTextures
    bool lighting = true;       // false switches fixed-function lighting off
    std::int32_t zbufferMode = D3DZB_TRUE;
    bool zwrite = true;
    std::int32_t cullMode = D3DCULL_CCW;
    std::int32_t srcBlend = D3DBLEND_ONE;
    std::int32_t dstBlend = D3DBLEND_ZERO;
    IDirect3DStateBlock9* stateBlock = nullptr; // recorded at the first apply; owned
    // The loader's references on `texture` and `envmap`: they stay alive as long as the
    // material, whichever proxy loaded it and whichever proxies share it.
    HeldResources<Texture> heldTextures;

    Material() = default;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    ~Material();

    // Sets the device material (the colour groups asked for) and replays the state block,
    // recording it first if this is the first use.
    void apply(bool withAmbientEmissive, bool withDiffuseSpecular);
    // Records the blend, cull, depth and texture stage states from the fields as they are now.
    void recordStateBlock();
};

} // namespace engine

// The material every submesh starts with: exactly the defaults above.
extern engine::Material defaultMaterial;

// The texture transform of environment maps: scale by 0.5 and move by 0.5 in u and v.
extern const D3DMATRIX envMapTransform;
