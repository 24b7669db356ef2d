// The vertex buffer and drawing of a static mesh on the global device.
#include "engine/render/StaticMesh.h"

#include "engine/resources/GlobalDevice.h"

#include <cstring>
#include <string>

namespace engine {

// Fills one managed vertex buffer from the vertex list at the first draw, then binds it once for
// all submeshes, which set only their own material and index buffer.
void StaticMesh::uploadVertices() {
    const UINT length = static_cast<UINT>(vertices.size() * sizeof(MeshVertex));
    if (vertexBuffer == nullptr &&
        FAILED(g_device->CreateVertexBuffer(length, 0, kMeshVertexFvf, D3DPOOL_MANAGED,
                                            &vertexBuffer, nullptr))) {
        vertexBuffer = nullptr;
        throw std::string("Failed to create vertexbuffer");
    }
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    if (vertexBuffer->Lock(0, 0, &data, 0) != D3D_OK) {
        throw std::string("Failed to lock vertexbuffer");
    }
    std::memcpy(data, vertices.data(), length);
    vertexBuffer->Unlock();
}

void StaticMesh::draw() {
    // Direct3D refuses a zero-length vertex buffer, so an empty mesh has to leave before
    // uploadVertices.
    if (vertices.empty()) {
        return;
    }
    if (vertexBuffer == nullptr) {
        uploadVertices();
    }
    g_device->SetFVF(kMeshVertexFvf);
    g_device->SetStreamSource(0, vertexBuffer, 0, sizeof(MeshVertex));
    for (Submesh& submesh : submeshes) {
        submesh.draw();
    }
}

} // namespace engine
