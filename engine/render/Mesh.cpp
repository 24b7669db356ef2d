// Destroying a mesh gives its vertex buffer back.
#include "engine/render/Mesh.h"

namespace engine {

Mesh::~Mesh() {
    if (vertexBuffer != nullptr) {
        vertexBuffer->Release();
    }
}

} // namespace engine
