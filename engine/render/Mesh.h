// The base of meshes: a vertex list, its centre and the vertex buffer made from it at the first
// draw. Meshes are destroyed through their concrete type only.
#pragma once

#include "engine/render/MeshVertex.h"
#include "engine/scene/Vector3.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <vector>

namespace engine {

class Mesh {
public:
    Vector3 center; // mean of the vertex positions
    std::vector<MeshVertex> vertices;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr; // owned; created at the first draw

    Mesh() = default;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    virtual void uploadVertices() {}
    virtual void reserved(std::uint32_t) {}
    virtual void draw() = 0;

protected:
    ~Mesh();
};

} // namespace engine
