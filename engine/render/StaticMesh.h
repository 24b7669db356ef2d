// A mesh read from a MESH1 file: one vertex list shared by submeshes, each drawn with its own
// material. Buffers are created at the first draw. Touches the global device when drawn.
#pragma once

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Submesh.h"
#include "engine/resources/HeldResources.h"

#include <vector>

namespace engine {

class StaticMesh final : public Mesh {
public:
    // The loader's references on the submeshes' materials, given back after the submeshes are
    // gone: the materials live as long as the mesh, whichever proxy loaded it.
    HeldResources<Material> heldMaterials;
    std::vector<Submesh> submeshes; // in file order

    // Creates the vertex buffer if there is none and copies the vertex list into it.
    void uploadVertices() override;
    // Binds the vertex format and stream and draws every submesh.
    void draw() override;
};

} // namespace engine
