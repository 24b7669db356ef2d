// One image decoded into a device texture, owned by the Texture.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace engine {

class Texture {
public:
    IDirect3DTexture9* d3dTexture = nullptr; // released when the Texture is destroyed

    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();
};

} // namespace engine
