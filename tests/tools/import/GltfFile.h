// Small glTF files written by the tests: one triangle list with positions, normals, texture
// coordinates and 16- or 32-bit indices in a .bin file beside the .gltf (and whatever bytes a test
// puts after them), and the JSON around it, which each test may change through the fields below
// before writing.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace importtest {

struct GltfVertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
    std::array<float, 2> uv;
};

struct GltfFile {
    std::vector<GltfVertex> vertices;
    std::vector<std::uint32_t> indices;
    bool wideIndices = false; // written as 32-bit instead of 16-bit indices
    // JSON fragments; accessors 0 to 3 are positions, normals, uvs and indices.
    std::string positionCount;  // empty: the real count
    std::string primitiveExtra; // e.g. ", \"mode\": 0"
    std::string material = R"({"name": "skin", "pbrMetallicRoughness":
        {"baseColorFactor": [0.5, 0.25, 1.0, 1.0]}})";
    std::string images; // the "images" and "textures" members, with a leading comma
    std::string nodes = R"([{"name": "shape", "mesh": 0}])";
    std::string sceneNodes = "[0]";
    std::string extra; // more top-level members, with a leading comma
    std::string bufferUri = "shape.bin";
    std::string binTail;          // bytes after the indices, from binTailOffset() in the buffer
    std::string extraBufferViews; // views 4 and on, with a leading comma

    std::size_t binTailOffset() const {
        return 32 * vertices.size() + (wideIndices ? 4 : 2) * indices.size();
    }

    void write(const std::filesystem::path& gltf) const {
        std::string bin;
        const auto append = [&](const void* data, std::size_t size) {
            bin.append(static_cast<const char*>(data), size);
        };
        for (const GltfVertex& v : vertices) {
            append(v.position.data(), 12);
        }
        for (const GltfVertex& v : vertices) {
            append(v.normal.data(), 12);
        }
        for (const GltfVertex& v : vertices) {
            append(v.uv.data(), 8);
        }
        const std::size_t indexSize = wideIndices ? 4 : 2;
        for (std::uint32_t index : indices) {
            const std::uint16_t narrow = static_cast<std::uint16_t>(index);
            append(wideIndices ? static_cast<const void*>(&index) : &narrow, indexSize);
        }
        bin += binTail;
        const std::size_t n = vertices.size();
        std::ofstream(gltf.parent_path() / "shape.bin", std::ios::binary) << bin;

        const std::string count = positionCount.empty() ? std::to_string(n) : positionCount;
        std::string json =
            R"({"asset": {"version": "2.0"}, "scene": 0,
  "scenes": [{"nodes": )" +
            sceneNodes + R"(}],
  "nodes": )" +
            nodes + R"(,
  "meshes": [{"name": "shape", "primitives": [{"attributes":
      {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 0)" +
            primitiveExtra + R"(}]}],
  "materials": [)" +
            material + R"(],
  "buffers": [{"uri": ")" +
            bufferUri + R"(", "byteLength": )" + std::to_string(bin.size()) + R"(}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": )" +
            std::to_string(12 * n) + R"(},
    {"buffer": 0, "byteOffset": )" +
            std::to_string(12 * n) + R"(, "byteLength": )" + std::to_string(12 * n) + R"(},
    {"buffer": 0, "byteOffset": )" +
            std::to_string(24 * n) + R"(, "byteLength": )" + std::to_string(8 * n) + R"(},
    {"buffer": 0, "byteOffset": )" +
            std::to_string(32 * n) + R"(, "byteLength": )" +
            std::to_string(indexSize * indices.size()) + "}" + extraBufferViews + R"(],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": )" +
            count +
            R"(, "type": "VEC3", "min": [-100, -100, -100], "max": [100, 100, 100]},
    {"bufferView": 1, "componentType": 5126, "count": )" +
            std::to_string(n) + R"(, "type": "VEC3"},
    {"bufferView": 2, "componentType": 5126, "count": )" +
            std::to_string(n) + R"(, "type": "VEC2"},
    {"bufferView": 3, "componentType": )" +
            (wideIndices ? "5125" : "5123") + R"(, "count": )" + std::to_string(indices.size()) +
            R"(, "type": "SCALAR"}])" + images + extra + "}\n";
        std::ofstream(gltf) << json;
    }
};

// A unit quad in the z = 0 plane facing +z, texture coordinates from its corners.
inline GltfFile quadFile() {
    GltfFile file;
    file.vertices = {{{-1, -1, 0}, {0, 0, 1}, {0, 1}},
                     {{1, -1, 0}, {0, 0, 1}, {1, 1}},
                     {{1, 1, 0}, {0, 0, 1}, {1, 0}},
                     {{-1, 1, 0}, {0, 0, 1}, {0, 0.125f}}};
    file.indices = {0, 1, 2, 0, 2, 3};
    return file;
}

} // namespace importtest
