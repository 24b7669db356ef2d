// One part of a static mesh: a triangle list over the mesh's vertices drawn with one material.
// Its index buffer is created at its first draw. Touches the global device when drawn.
#pragma once

#include "engine/render/Material.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <vector>

class Submesh {
public:
    std::vector<std::uint16_t> indices;            // three per triangle
    engine::Material* material = &defaultMaterial; // held by the mesh
    std::uint16_t minIndex = 0;                    // smallest index, set with the buffer
    std::uint16_t indexLimit = 0;                  // largest index + 1, in 16 bits
    IDirect3DIndexBuffer9* indexBuffer = nullptr;  // owned; created at the first draw

    Submesh() = default;
    // Moving hands the index buffer over; a copy would release it twice.
    Submesh(Submesh&& other) noexcept;
    Submesh& operator=(Submesh&& other) noexcept;
    Submesh(const Submesh&) = delete;
    Submesh& operator=(const Submesh&) = delete;
    ~Submesh();

    // Creates and fills the index buffer if there is none, and finds the index range.
    void createIndexBuffer();
    // Applies the material and draws the triangles from the mesh's bound vertex stream.
    void draw();
};
