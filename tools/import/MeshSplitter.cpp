// A list that fits beside what the mesh holds is appended as it is. Otherwise it goes triangle by
// triangle, and a triangle is moved to the next mesh whole: its vertices are copied into the mesh
// that holds it, so a vertex shared across a split is stored once in each mesh.
#include "tools/import/MeshSplitter.h"

#include <stdexcept>

namespace importer {

namespace {

constexpr std::int32_t kNotCopied = -1;

} // namespace

MeshSplitter::MeshSplitter(std::size_t maxVertices) : maxVertices_(maxVertices) {
    if (maxVertices_ < 3) {
        throw std::invalid_argument("a mesh must hold at least one triangle");
    }
    startMesh();
}

void MeshSplitter::startMesh() {
    meshes_.emplace_back();
}

void MeshSplitter::addTriangleList(const std::string& material,
                                   const std::vector<MeshVertex>& vertices,
                                   const std::vector<std::uint32_t>& indices) {
    meshes_.back().submeshes.push_back({material, {}});
    if (meshes_.back().vertices.size() + vertices.size() <= maxVertices_) {
        // The whole list fits: its vertices keep their order, its indices are only offset.
        MeshData& mesh = meshes_.back();
        const std::size_t base = mesh.vertices.size();
        mesh.vertices.insert(mesh.vertices.end(), vertices.begin(), vertices.end());
        for (std::uint32_t index : indices) {
            mesh.submeshes.back().indices.push_back(static_cast<std::uint16_t>(base + index));
        }
        return;
    }
    // Where each of the list's vertices sits in the current mesh.
    std::vector<std::int32_t> copiedAt(vertices.size(), kNotCopied);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        std::size_t needed = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t index = indices[t + k];
            const bool repeated =
                (k > 0 && indices[t] == index) || (k > 1 && indices[t + 1] == index);
            needed += copiedAt[index] == kNotCopied && !repeated ? 1 : 0;
        }
        if (meshes_.back().vertices.size() + needed > maxVertices_) {
            startMesh();
            meshes_.back().submeshes.push_back({material, {}});
            copiedAt.assign(vertices.size(), kNotCopied);
        }
        MeshData& mesh = meshes_.back();
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t index = indices[t + k];
            if (copiedAt[index] == kNotCopied) {
                copiedAt[index] = static_cast<std::int32_t>(mesh.vertices.size());
                mesh.vertices.push_back(vertices[index]);
            }
            mesh.submeshes.back().indices.push_back(static_cast<std::uint16_t>(copiedAt[index]));
        }
    }
}

std::vector<MeshData> MeshSplitter::finish() {
    std::vector<MeshData> meshes = std::move(meshes_);
    meshes_.clear();
    startMesh();
    return meshes;
}

} // namespace importer
