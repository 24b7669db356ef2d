// Writes MESH1 bytes: magic, vertex count and records, submesh count and records, all
// little-endian with no padding.
#include "tools/import/Mesh1Writer.h"

#include <cstring>

namespace importer {

namespace {

// Shifts the bytes out lowest first, so the file comes out the same whatever the host's byte
// order: 0x00010203 becomes 03 02 01 00.
void appendU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
}

// Copies the float's bits unchanged into an integer, because a numeric cast would round the value;
// memcpy also avoids reading a float through a pointer of another type.
void appendFloat(std::string& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

} // namespace

std::string encodeMesh1(const MeshData& mesh) {
    std::string out = "MESH1";
    appendU32(out, static_cast<std::uint32_t>(mesh.vertices.size()));
    // Each record takes nine 4-byte fields, 36 bytes, and the order of these calls is the file
    // layout.
    for (const MeshVertex& vertex : mesh.vertices) {
        appendFloat(out, vertex.position.x);
        appendFloat(out, vertex.position.y);
        appendFloat(out, vertex.position.z);
        appendFloat(out, vertex.normal.x);
        appendFloat(out, vertex.normal.y);
        appendFloat(out, vertex.normal.z);
        appendU32(out, 0xFFFFFFFFu);
        appendFloat(out, vertex.u);
        appendFloat(out, 1.0f - vertex.v);
    }
    appendU32(out, static_cast<std::uint32_t>(mesh.submeshes.size()));
    for (const MeshPart& part : mesh.submeshes) {
        out += part.material;
        // No length is stored for the name, so this zero byte alone marks its end.
        out.push_back('\0');
        // Counts triangles, not indices: six indices give 2. The index list must therefore be a
        // multiple of three long.
        appendU32(out, static_cast<std::uint32_t>(part.indices.size() / 3));
        for (std::uint16_t index : part.indices) {
            out.push_back(static_cast<char>(index & 0xFFu));
            out.push_back(static_cast<char>(index >> 8));
        }
    }
    return out;
}

} // namespace importer
