// The device's fixed-function lights: the table that SetLight, GetLight and LightEnable fill, and
// the per-vertex lighting of Direct3D 9 (Gouraud: colours are computed at the vertices and
// interpolated by the back end). Lighting happens in camera space: the enabled lights are moved
// there once per pipeline rebuild. Specular light is not computed (the pixel pipeline has no
// specular colour to add). Private to platform/d3d9.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <array>
#include <map>
#include <vector>

namespace platform::d3d9 {

using Rgba = std::array<float, 4>; // r, g, b, a from 0 to 1
using Point3 = std::array<float, 3>;

// The material colours a vertex is lit with, after the colour sources have been resolved.
struct SurfaceColors {
    Rgba emissive{};
    Rgba ambient{};
    Rgba diffuse{};
};

class LightTable {
public:
    // Fails for an unknown type, and for a point or spot light with a negative range.
    HRESULT set(DWORD index, const D3DLIGHT9& light);
    // Fails for an index that was never set or enabled.
    HRESULT get(DWORD index, D3DLIGHT9& light) const;
    // Enabling an index that was never set first sets Direct3D's default light there (white,
    // directional, pointing along +z).
    HRESULT enable(DWORD index, bool enabled);

    // Moves the enabled lights into camera space with the view matrix.
    void prepare(const D3DMATRIX& view);
    bool anyEnabled() const { return !prepared_.empty(); }

    // The lit colour of a vertex at camera-space position `position` with unit normal `normal`:
    // emissive + ambient × (global ambient + the lights' ambient) + the lights' diffuse, each
    // light's share scaled by its attenuation and spot factor; each channel clamped to 0..1.
    // Alpha is the diffuse alpha.
    Rgba shade(const Point3& position, const Point3& normal, const SurfaceColors& surface,
               const Rgba& globalAmbient) const;

private:
    struct Slot {
        D3DLIGHT9 light{};
        bool enabled = false;
    };
    struct PreparedLight {
        D3DLIGHT9 light{};
        Point3 position{};  // camera space
        Point3 direction{}; // camera space, unit length
    };

    std::map<DWORD, Slot> slots_;
    std::vector<PreparedLight> prepared_;
};

} // namespace platform::d3d9
