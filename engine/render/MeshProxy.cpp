// Reading a MESH1 file into a static mesh. Touches the data file layer and the material proxy;
// no device call (buffers are made at the first draw).
//
// Format notes. All numbers little-endian, no padding:
//   "MESH1" (5 bytes), vertex count V (u32), V vertex records of 36 bytes (MeshVertex),
//   submesh count S (u32), then S submesh records:
//     material name (bytes up to and including a zero byte), triangle count T (u32),
//     3T indices (u16), three per triangle.
// The stored diffuse colour is replaced by opaque white and the stored v is flipped (1 - v).
// Trailing bytes are ignored. Counts are checked against the bytes left before anything is
// allocated, and every index must name a vertex and stay below 65535 (so the 16-bit index
// range of a submesh cannot wrap).
#include "engine/render/MeshProxy.h"

#include "datafile/DataFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace engine {

namespace {

constexpr char kMagic[] = {'M', 'E', 'S', 'H', '1'};
constexpr std::uint32_t kCountSize = 4;
constexpr std::uint32_t kIndexSize = 2;
constexpr std::uint32_t kIndicesPerTriangle = 3;
// The smallest submesh record: an empty name (its zero byte) and a triangle count.
constexpr std::uint32_t kSmallestSubmeshRecord = 1 + kCountSize;
// 65535 cannot be used: the index limit (largest index + 1) would wrap to 0.
constexpr std::uint32_t kUnusableIndex = 0xFFFF;

constexpr D3DCOLOR kOpaqueWhite = 0xFFFFFFFFu;

[[noreturn]] void failTruncated() {
    throw std::string("Truncated MESH1-file");
}

struct FileCloser {
    void operator()(FileData* file) const { closeDataFile(file); }
};
using FileHandle = std::unique_ptr<FileData, FileCloser>;

std::uint32_t bytesLeft(const FileData* file) {
    return file->position < file->size ? file->size - file->position : 0;
}

std::uint32_t readCount(FileData* file) {
    unsigned char bytes[kCountSize] = {};
    if (readDataFile(bytes, 1, kCountSize, file) != kCountSize) {
        failTruncated();
    }
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string readName(FileData* file) {
    const unsigned char* start = file->data + file->position;
    if (bytesLeft(file) == 0 || std::memchr(start, 0, bytesLeft(file)) == nullptr) {
        failTruncated();
    }
    char* text = readDataString(file);
    if (text == nullptr) {
        failTruncated();
    }
    std::string name(text);
    std::free(text);
    return name;
}

} // namespace

StaticMesh* MeshProxy::load(std::string name) {
    FileHandle file(openDataFile(name.c_str()));
    if (file == nullptr) {
        throw std::string("File not found");
    }
    char magic[sizeof kMagic] = {};
    if (readDataFile(magic, 1, sizeof magic, file.get()) != sizeof magic ||
        std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
        throw std::string("Not a MESH1-file");
    }

    auto mesh = std::make_unique<StaticMesh>();
    const std::uint32_t vertexCount = readCount(file.get());
    if (vertexCount > bytesLeft(file.get()) / sizeof(MeshVertex)) {
        failTruncated();
    }
    mesh->vertices.resize(vertexCount);
    readDataFile(mesh->vertices.data(), sizeof(MeshVertex), vertexCount, file.get());
    for (MeshVertex& vertex : mesh->vertices) {
        vertex.diffuse = kOpaqueWhite;
        vertex.v = 1.0f - vertex.v;
    }

    const std::uint32_t submeshCount = readCount(file.get());
    if (submeshCount > bytesLeft(file.get()) / kSmallestSubmeshRecord) {
        failTruncated();
    }
    mesh->submeshes.reserve(submeshCount);
    for (std::uint32_t s = 0; s < submeshCount; ++s) {
        Submesh submesh;
        submesh.material = mesh->heldMaterials.hold(materialProxy.get(readName(file.get())));
        const std::uint32_t triangleCount = readCount(file.get());
        if (triangleCount > bytesLeft(file.get()) / (kIndicesPerTriangle * kIndexSize)) {
            failTruncated();
        }
        const std::uint32_t indexCount = triangleCount * kIndicesPerTriangle;
        submesh.indices.resize(indexCount);
        readDataFile(submesh.indices.data(), kIndexSize, indexCount, file.get());
        for (std::uint16_t index : submesh.indices) {
            if (index >= vertexCount || index == kUnusableIndex) {
                throw std::string("Index out of range in MESH1-file");
            }
        }
        mesh->submeshes.push_back(std::move(submesh));
    }
    file.reset();

    if (vertexCount > 0) {
        // Single-precision running sums in file order, scaled by 1/V rounded to float.
        Vector3 sum;
        for (const MeshVertex& vertex : mesh->vertices) {
            sum.x += vertex.position.x;
            sum.y += vertex.position.y;
            sum.z += vertex.position.z;
        }
        const float inverseCount = static_cast<float>(1.0 / static_cast<double>(vertexCount));
        mesh->center = {sum.x * inverseCount, sum.y * inverseCount, sum.z * inverseCount};
    }
    return mesh.release();
}

} // namespace engine
