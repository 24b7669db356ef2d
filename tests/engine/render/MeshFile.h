// Builds MESH1 files byte by byte for the tests (and fuzz seeds).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace enginetest {

struct MeshFile {
    std::string bytes = "MESH1";

    MeshFile& u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    MeshFile& u16(std::uint16_t value) {
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
        return *this;
    }
    MeshFile& f32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return u32(bits);
    }
    // Position, a normal of (0, 0, -1), a diffuse colour and (u, v) as stored.
    MeshFile& vertex(float x, float y, float z, float u = 0.0f, float v = 0.0f,
                     std::uint32_t diffuse = 0x12345678u) {
        f32(x).f32(y).f32(z).f32(0.0f).f32(0.0f).f32(-1.0f).u32(diffuse);
        return f32(u).f32(v);
    }
    MeshFile& name(const std::string& text) {
        bytes += text;
        bytes.push_back('\0');
        return *this;
    }
    // A submesh record: material name, triangle count, then the indices.
    MeshFile& submesh(const std::string& material, std::initializer_list<std::uint16_t> indices) {
        name(material).u32(static_cast<std::uint32_t>(indices.size() / 3));
        for (std::uint16_t index : indices) {
            u16(index);
        }
        return *this;
    }
};

} // namespace enginetest
