// Mesh building for the sample scene: quads of four vertices with their own normals.
#include "tools/content/scene/Shapes.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace scene_content {

namespace {

// Builds the sample scene's meshes in memory as indexed triangle lists. Each shape function fills
// a local MeshBuilder, which hands out 16-bit vertex numbers as vertices are appended, and then
// moves the finished mesh out. The floor and the lathe lay their vertices in a regular grid and
// work out indices from row and column, while the extruded text gives each face four vertices of
// its own. The sphere is a lathed half circle whose normals are replaced afterwards.
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr D3DCOLOR kWhite = 0xFFFFFFFFu;

// Collects vertices and one triangle list for a single-material mesh.
class MeshBuilder {
public:
    // The one submesh is made here with no indices, because triangle() appends to submeshes[0]
    // without checking that it exists.
    explicit MeshBuilder(const std::string& material) { mesh.submeshes.push_back({material, {}}); }

    std::uint16_t vertex(Vector3 position, Vector3 normal, float u, float v) {
        // The limit is tested before the vertex is added, so a full mesh throws instead of handing
        // out a number past it. The cast below relies on kMaxMeshVertices being no more than a
        // 16-bit index can address.
        if (mesh.vertices.size() >= importer::kMaxMeshVertices) {
            throw std::runtime_error("a sample mesh needs more vertices than a MESH1 file holds");
        }
        mesh.vertices.push_back({position, normal, kWhite, u, v});
        return static_cast<std::uint16_t>(mesh.vertices.size() - 1);
    }
    void triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        mesh.submeshes[0].indices.insert(mesh.submeshes[0].indices.end(), {a, b, c});
    }
    // Two triangles a b c, a c d.
    void quad(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // A flat quad from its four corners (in order round it) and its normal, with the texture's
    // corners (u0, v0) to (u1, v1) on corners a and c.
    void flatQuad(const std::array<Vector3, 4>& corners, Vector3 normal, float u0, float v0,
                  float u1, float v1) {
        // Four new vertices are made for each call, even where faces touch, so each face keeps its
        // own flat normal and texture corners.
        const std::uint16_t a = vertex(corners[0], normal, u0, v0);
        const std::uint16_t b = vertex(corners[1], normal, u1, v0);
        const std::uint16_t c = vertex(corners[2], normal, u1, v1);
        const std::uint16_t d = vertex(corners[3], normal, u0, v1);
        quad(a, b, c, d);
    }

    importer::MeshData mesh;
};

// Scales a vector to length 1, so (3, 4, 0) becomes (0.6, 0.8, 0). A zero vector has no direction
// and gives straight up instead of a division by zero.
Vector3 unit(Vector3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : Vector3{0, 1, 0};
}

} // namespace

// Needs at least one cell, since cells is a divisor. With halfSize 5 and cells 2, the x and z
// values are -5, 0 and 5, which makes 9 vertices and 4 quads.
importer::MeshData floorGrid(float halfSize, int cells, float repeats,
                             const std::string& material) {
    MeshBuilder builder(material);
    const Vector3 up{0.0f, 1.0f, 0.0f};
    for (int row = 0; row <= cells; ++row) {
        for (int column = 0; column <= cells; ++column) {
            const float s = static_cast<float>(column) / static_cast<float>(cells);
            const float t = static_cast<float>(row) / static_cast<float>(cells);
            builder.vertex({-halfSize + 2.0f * halfSize * s, 0.0f, -halfSize + 2.0f * halfSize * t},
                           up, s * repeats, t * repeats);
        }
    }
    // Must match the order in which the loops above added the vertices: a row holds cells + 1 of
    // them, so with 2 cells row 1, column 2 is vertex 5.
    const auto at = [&](int row, int column) {
        return static_cast<std::uint16_t>(row * (cells + 1) + column);
    };
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            builder.quad(at(row, column), at(row + 1, column), at(row + 1, column + 1),
                         at(row, column + 1));
        }
    }
    // A member of a local is not moved implicitly on return, so std::move is what saves copying
    // the vertex and index arrays.
    return std::move(builder.mesh);
}

importer::MeshData uvSphere(float radius, int rings, int segments, const std::string& material) {
    std::vector<std::pair<float, float>> profile;
    for (int ring = 0; ring <= rings; ++ring) {
        // Runs from 0 at the top pole to pi at the bottom one, both included: 2 rings give three
        // profile points, at heights radius, 0 and -radius.
        const float angle =
            std::numbers::pi_v<float> * static_cast<float>(ring) / static_cast<float>(rings);
        profile.emplace_back(radius * std::sin(angle), radius * std::cos(angle));
    }
    importer::MeshData mesh = lathe(profile, segments, material);
    // A sphere's normals point away from its centre, which the profile's slopes only approach.
    for (MeshVertex& vertex : mesh.vertices) {
        vertex.normal = unit(vertex.position);
    }
    return mesh;
}

importer::MeshData lathe(const std::vector<std::pair<float, float>>& profile, int segments,
                         const std::string& material) {
    MeshBuilder builder(material);
    const int points = static_cast<int>(profile.size());
    for (int i = 0; i < points; ++i) {
        // The profile's slope at this point, from its neighbours: the normal is across it.
        const auto& before = profile[static_cast<std::size_t>(i > 0 ? i - 1 : i)];
        const auto& after = profile[static_cast<std::size_t>(i + 1 < points ? i + 1 : i)];
        const float dr = after.first - before.first;
        const float dy = after.second - before.second;
        // The last segment repeats the first one's position with u = 1 instead of 0. Sharing one
        // vertex there would squeeze the whole texture backwards into the final strip.
        for (int segment = 0; segment <= segments; ++segment) {
            const float turn = static_cast<float>(segment) / static_cast<float>(segments);
            const float c = std::cos(turn * kTwoPi);
            const float s = std::sin(turn * kTwoPi);
            const float radius = profile[static_cast<std::size_t>(i)].first;
            // Turns the slope (dr, dy) by a right angle and swings it round the axis. A wall
            // rising from height 0 to 3 at constant radius has dr = 0 and dy = 3, so its normal is
            // (c, 0, s), away from the axis; a falling profile gives the reverse.
            const Vector3 normal = unit({dy * c, -dr, dy * s});
            builder.vertex({radius * c, profile[static_cast<std::size_t>(i)].second, radius * s},
                           normal, turn,
                           static_cast<float>(i) / static_cast<float>(points > 1 ? points - 1 : 1));
        }
    }
    const auto at = [&](int i, int segment) {
        return static_cast<std::uint16_t>(i * (segments + 1) + segment);
    };
    for (int i = 0; i + 1 < points; ++i) {
        for (int segment = 0; segment < segments; ++segment) {
            builder.quad(at(i, segment), at(i, segment + 1), at(i + 1, segment + 1),
                         at(i + 1, segment));
        }
    }
    return std::move(builder.mesh);
}

importer::MeshData extrudedText(const pictures::TextMask& mask, int cellPixels, float cell,
                                float depth, const std::string& material) {
    // Rounds up so that a partly filled last cell still counts: 10 pixels in cells of 4 give (10 +
    // 3) / 4 = 3 columns.
    const int columns = (mask.width + cellPixels - 1) / cellPixels;
    const int rows = (mask.height + cellPixels - 1) / cellPixels;
    const auto solid = [&](int column, int row) {
        // Cells outside the grid count as empty, which makes the outermost blocks get their outer
        // sides.
        if (column < 0 || row < 0 || column >= columns || row >= rows) {
            return false;
        }
        float covered = 0.0f;
        for (int y = 0; y < cellPixels; ++y) {
            for (int x = 0; x < cellPixels; ++x) {
                covered += mask.at(column * cellPixels + x, row * cellPixels + y);
            }
        }
        // Exactly half is not enough: a 4 × 4 cell needs a covered sum above 8.
        return covered > 0.5f * static_cast<float>(cellPixels * cellPixels);
    };
    MeshBuilder builder(material);
    // Half the total width to the left of zero: 3 columns of width 2 start at x = -3 and end at 3.
    const float left = -0.5f * cell * static_cast<float>(columns);
    const float height = cell * static_cast<float>(rows);
    const float front = 0.5f * depth;
    const float back = -0.5f * depth;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!solid(column, row)) {
                continue;
            }
            // Mask rows go down; the logo's y goes up.
            const float x0 = left + cell * static_cast<float>(column);
            const float x1 = x0 + cell;
            const float y1 = height - cell * static_cast<float>(row);
            const float y0 = y1 - cell;
            const float u0 = static_cast<float>(column) / static_cast<float>(columns);
            const float u1 = static_cast<float>(column + 1) / static_cast<float>(columns);
            const float v0 = static_cast<float>(row) / static_cast<float>(rows);
            const float v1 = static_cast<float>(row + 1) / static_cast<float>(rows);
            builder.flatQuad({{{x0, y1, front}, {x1, y1, front}, {x1, y0, front}, {x0, y0, front}}},
                             {0, 0, 1}, u0, v0, u1, v1);
            // The corners start from x1, so u is passed from u1 to u0; a point on the back then
            // has the same texture position as the front point at the same x and y.
            builder.flatQuad({{{x1, y1, back}, {x0, y1, back}, {x0, y0, back}, {x1, y0, back}}},
                             {0, 0, -1}, u1, v0, u0, v1);
            // The sides take the colour of the cell's edge of the texture.
            if (!solid(column, row - 1)) {
                builder.flatQuad(
                    {{{x0, y1, back}, {x1, y1, back}, {x1, y1, front}, {x0, y1, front}}}, {0, 1, 0},
                    u0, v0, u1, v0);
            }
            if (!solid(column, row + 1)) {
                builder.flatQuad(
                    {{{x0, y0, front}, {x1, y0, front}, {x1, y0, back}, {x0, y0, back}}},
                    {0, -1, 0}, u0, v1, u1, v1);
            }
            if (!solid(column - 1, row)) {
                builder.flatQuad(
                    {{{x0, y1, back}, {x0, y1, front}, {x0, y0, front}, {x0, y0, back}}},
                    {-1, 0, 0}, u0, v0, u0, v1);
            }
            if (!solid(column + 1, row)) {
                builder.flatQuad(
                    {{{x1, y1, front}, {x1, y1, back}, {x1, y0, back}, {x1, y0, front}}}, {1, 0, 0},
                    u1, v0, u1, v1);
            }
        }
    }
    return std::move(builder.mesh);
}

} // namespace scene_content
