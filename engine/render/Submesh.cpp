// Index buffers and drawing of one submesh on the global device.
#include "engine/render/Submesh.h"

#include "engine/resources/GlobalDevice.h"

#include <cstring>
#include <string>
#include <utility>

// Manages a submesh's index buffer from creation to release and draws with it. Moving leaves the
// source's pointer null, so its destructor releases nothing. The first draw calls
// createIndexBuffer, which also finds the vertex range that draw later passes to the device. The
// vertex stream must already be bound, as StaticMesh::draw does.
Submesh::Submesh(Submesh&& other) noexcept
    : indices(std::move(other.indices)), material(other.material), minIndex(other.minIndex),
      indexLimit(other.indexLimit), indexBuffer(std::exchange(other.indexBuffer, nullptr)) {}

Submesh& Submesh::operator=(Submesh&& other) noexcept {
    // Without this test, a self-move would release the buffer and then store the released pointer
    // again.
    if (this != &other) {
        if (indexBuffer != nullptr) {
            indexBuffer->Release();
        }
        indices = std::move(other.indices);
        material = other.material;
        minIndex = other.minIndex;
        indexLimit = other.indexLimit;
        indexBuffer = std::exchange(other.indexBuffer, nullptr);
    }
    return *this;
}

Submesh::~Submesh() {
    if (indexBuffer != nullptr) {
        indexBuffer->Release();
    }
}

void Submesh::createIndexBuffer() {
    const UINT length = static_cast<UINT>(indices.size() * sizeof(std::uint16_t));
    if (indexBuffer == nullptr &&
        FAILED(g_device->CreateIndexBuffer(length, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer,
                                           nullptr))) {
        indexBuffer = nullptr;
        throw std::string("Failed to create indexbuffer");
    }
    if (!indices.empty()) {
        std::uint16_t smallest = indices[0];
        std::uint16_t largest = indices[0];
        for (std::uint16_t index : indices) {
            if (index < smallest) {
                smallest = index;
            }
            if (index > largest) {
                largest = index;
            }
        }
        minIndex = smallest;
        // The sum is an int cut back to 16 bits, so 65535 would wrap to 0; MeshProxy::load rejects
        // that index. Indices 4, 7, 5 give minIndex 4 and indexLimit 8.
        indexLimit = static_cast<std::uint16_t>(largest + 1);
    }
    void* data = nullptr;
    if (indexBuffer->Lock(0, 0, &data, 0) != D3D_OK) {
        throw std::string("Failed to lock indexbuffer");
    }
    std::memcpy(data, indices.data(), length);
    indexBuffer->Unlock();
}

void Submesh::draw() {
    if (indices.empty()) {
        return;
    }
    if (indexBuffer == nullptr) {
        createIndexBuffer();
    }
    if (material != nullptr) {
        material->apply(true, true);
    }
    // After the material: specular lighting is on while submeshes are drawn, whatever the
    // material's shinyness.
    g_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    g_device->SetIndices(indexBuffer);
    // The vertex count is the width of the index range, 8 - 4 = 4 for indices 4, 7, 5, and their
    // size of 3 makes one triangle.
    g_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, minIndex,
                                   static_cast<UINT>(indexLimit - minIndex), 0,
                                   static_cast<UINT>(indices.size() / 3));
}
