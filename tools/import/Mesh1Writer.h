// The MESH1 encoder of the importer: a mesh held in memory as the engine will see it after loading
// (v as drawn, indices into one vertex list) turned into the bytes of a MESH1 file. No file access.
#pragma once

#include "engine/render/MeshVertex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace importer {

// One triangle list drawn with one material, named by its data file name.
struct MeshPart {
    std::string material;
    std::vector<std::uint16_t> indices; // three per triangle
};

struct MeshData {
    std::vector<MeshVertex> vertices; // at most kMaxMeshVertices
    std::vector<MeshPart> submeshes;
};

// The mesh loader refuses index 65535 (its 16-bit index limit would wrap), so a MESH1 file holds
// at most this many vertices.
constexpr std::size_t kMaxMeshVertices = 65535;

// The file's bytes. v is stored flipped (1 - v), since the loader flips it back; the stored diffuse
// colour is opaque white (the loader ignores it).
std::string encodeMesh1(const MeshData& mesh);

} // namespace importer
