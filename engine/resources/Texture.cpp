// Destroying a texture gives its device texture back. Touches only that texture.
#include "engine/resources/Texture.h"

namespace engine {

Texture::~Texture() {
    if (d3dTexture != nullptr) {
        d3dTexture->Release();
    }
}

} // namespace engine
