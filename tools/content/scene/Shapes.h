// The sample scene's meshes, built in memory as the engine will draw them: a floor grid, a
// sphere, a lathed pedestal and a block-extruded logo made from a lettering mask. Each is one
// triangle list with one material; vertices are opaque white (the materials give the colour).
// Pure computation, no file access.
#pragma once

#include "tools/content/pictures/Lettering.h"
#include "tools/import/Mesh1Writer.h"

#include <string>
#include <utility>
#include <vector>

namespace scene_content {

// A square floor of side 2 · halfSize in the y = 0 plane facing up, cut into cells × cells
// squares (so lights, worked out per vertex, fall across it); the texture repeats `repeats`
// times each way.
importer::MeshData floorGrid(float halfSize, int cells, float repeats, const std::string& material);

// A sphere round the origin; u runs once round it, v from the top to the bottom.
importer::MeshData uvSphere(float radius, int rings, int segments, const std::string& material);

// A surface of revolution about the y axis through the profile's (radius, height) points, from
// the first to the last; u runs round, v along the profile.
importer::MeshData lathe(const std::vector<std::pair<float, float>>& profile, int segments,
                         const std::string& material);

// The mask's letters as blocks: every cell of `cellPixels` × `cellPixels` mask pixels that is
// more than half covered becomes a box `cell` wide and `depth` deep, its front facing +z; faces
// between two boxes are left out. The logo is centred on x = 0, stands on y = 0 and spans
// z from -depth/2 to depth/2. u and v map the whole logo's front once.
importer::MeshData extrudedText(const pictures::TextMask& mask, int cellPixels, float cell,
                                float depth, const std::string& material);

} // namespace scene_content
