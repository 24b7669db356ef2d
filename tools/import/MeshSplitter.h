// Gathers the triangle lists of one source mesh into MESH1-sized meshes: every list becomes a
// submesh, and when the next triangle would need more vertices than a MESH1 file can index, the
// mesh so far is finished and a new one begins (the list continues there as a new submesh).
// No file access.
#pragma once

#include "tools/import/Mesh1Writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace importer {

class MeshSplitter {
public:
    explicit MeshSplitter(std::size_t maxVertices = kMaxMeshVertices);

    // Adds one triangle list: `vertices` are the list's own, `indices` index them (three per
    // triangle, each already checked to be in range).
    void addTriangleList(const std::string& material, const std::vector<MeshVertex>& vertices,
                         const std::vector<std::uint32_t>& indices);

    // The meshes made so far; the last one is included even when it holds nothing yet.
    std::vector<MeshData> finish();

private:
    void startMesh();

    std::size_t maxVertices_;
    std::vector<MeshData> meshes_;
};

} // namespace importer
