// Direct3D 9's lighting equations for directional, point and spot lights: attenuation
// 1 / (a0 + a1·d + a2·d²) within the range (none for directional lights), the spot factor between
// the inner and outer cone, and the diffuse term max(0, N·L).
#include "platform/d3d9/internal/Lighting.h"

#include <cmath>

namespace platform::d3d9 {

namespace {

float dot(const Point3& a, const Point3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero, infinite or NaN length gives the zero vector instead of a division that would spread
// NaN. In shade, a point light exactly at the lit position therefore adds no diffuse light, though
// its ambient still counts.
Point3 unit(const Point3& v) {
    const float length = std::sqrt(dot(v, v));
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return {0.0f, 0.0f, 0.0f};
    }
    return {v[0] / length, v[1] / length, v[2] / length};
}

// The point is a row vector with an implied w of 1, so row 3 of the matrix adds the translation.
Point3 transformPoint(const D3DVECTOR& p, const D3DMATRIX& m) {
    Point3 r{};
    for (int j = 0; j < 3; ++j) {
        r[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
    }
    return r;
}

// Leaves out the translation row, because moving the view must not turn a direction.
Point3 transformDirection(const D3DVECTOR& d, const D3DMATRIX& m) {
    Point3 r{};
    for (int j = 0; j < 3; ++j) {
        r[j] = d.x * m.m[0][j] + d.y * m.m[1][j] + d.z * m.m[2][j];
    }
    return r;
}

float saturate(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN becomes 0
}

D3DLIGHT9 defaultLight() {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    return light;
}

} // namespace

// Range is checked only for point and spot lights, as shade never reads it for directional ones. A
// rejected light leaves the table as it was, and replacing an accepted one keeps its enabled flag.
HRESULT LightTable::set(DWORD index, const D3DLIGHT9& light) {
    const bool knownType = light.Type == D3DLIGHT_POINT || light.Type == D3DLIGHT_SPOT ||
                           light.Type == D3DLIGHT_DIRECTIONAL;
    if (!knownType || (light.Type != D3DLIGHT_DIRECTIONAL && light.Range < 0.0f)) {
        return D3DERR_INVALIDCALL;
    }
    slots_[index].light = light;
    return D3D_OK;
}

HRESULT LightTable::get(DWORD index, D3DLIGHT9& light) const {
    // Looks up with find, since indexing would create a slot for an index that was never set.
    const auto found = slots_.find(index);
    if (found == slots_.end()) {
        return D3DERR_INVALIDCALL;
    }
    light = found->second.light;
    return D3D_OK;
}

HRESULT LightTable::enable(DWORD index, bool enabled) {
    // An existing slot keeps its light. Even disabling an unknown index creates a slot with the
    // default light, so a later get succeeds.
    const auto [slot, added] = slots_.try_emplace(index);
    if (added) {
        slot->second.light = defaultLight();
    }
    slot->second.enabled = enabled;
    return D3D_OK;
}

// Rebuilds the list that shade reads, so it must run again after a change to the lights or the
// view before that change shows.
void LightTable::prepare(const D3DMATRIX& view) {
    prepared_.clear();
    for (const auto& [index, slot] : slots_) {
        if (!slot.enabled) {
            continue;
        }
        PreparedLight light;
        light.light = slot.light;
        light.position = transformPoint(slot.light.Position, view);
        light.direction = unit(transformDirection(slot.light.Direction, view));
        // Made unit length again because the view matrix may scale; the spot test needs the dot
        // product to be a cosine.
        prepared_.push_back(light);
    }
}

// Position and normal must be in the space that prepare's view matrix leads to. The normal is used
// as given, so its length scales the diffuse term.
Rgba LightTable::shade(const Point3& position, const Point3& normal, const SurfaceColors& surface,
                       const Rgba& globalAmbient) const {
    Rgba ambientLight = globalAmbient;
    Rgba diffuseLight{};
    for (const PreparedLight& prepared : prepared_) {
        const D3DLIGHT9& light = prepared.light;
        Point3 toLight{};
        float factor = 1.0f; // attenuation times spot factor
        if (light.Type == D3DLIGHT_DIRECTIONAL) {
            toLight = {-prepared.direction[0], -prepared.direction[1], -prepared.direction[2]};
        } else {
            const Point3 offset = {prepared.position[0] - position[0],
                                   prepared.position[1] - position[1],
                                   prepared.position[2] - position[2]};
            const float distance = std::sqrt(dot(offset, offset));
            // Out of range, a light loses its ambient share as well as its diffuse one.
            if (distance > light.Range) {
                continue;
            }
            toLight = unit(offset);
            const float denominator = light.Attenuation0 + light.Attenuation1 * distance +
                                      light.Attenuation2 * distance * distance;
            // With attenuations 1, 0 and 0.25 at distance 2 the denominator is 2 and the factor
            // 0.5. A denominator of zero or below leaves the light unattenuated.
            factor = denominator > 0.0f ? 1.0f / denominator : 1.0f;
            if (light.Type == D3DLIGHT_SPOT) {
                // The cosine of the angle between the cone's axis and the ray from the light.
                // Theta and Phi are full cone angles, hence the halves below.
                const float rho = -dot(toLight, prepared.direction);
                const float inner = std::cos(light.Theta * 0.5f);
                const float outer = std::cos(light.Phi * 0.5f);
                // Testing the outer cone first means the division is reached only when inner
                // exceeds outer. With outer 0.5, inner 0.9, rho 0.7 and falloff 1, the factor is
                // halved.
                if (rho <= outer) {
                    factor = 0.0f;
                } else if (rho < inner) {
                    factor *= std::pow((rho - outer) / (inner - outer), light.Falloff);
                }
            }
        }
        const float lambert = std::fmax(0.0f, dot(normal, toLight));
        const float ambient[3] = {light.Ambient.r, light.Ambient.g, light.Ambient.b};
        const float diffuse[3] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b};
        for (int c = 0; c < 3; ++c) {
            ambientLight[c] += factor * ambient[c];
            diffuseLight[c] += factor * lambert * diffuse[c];
        }
    }
    Rgba color{};
    for (int c = 0; c < 3; ++c) {
        // Clamped only after summing, so light above 1 still counts on a dark surface: diffuse
        // 0.25 under light 2 gives 0.5.
        color[c] = saturate(surface.emissive[c] + surface.ambient[c] * ambientLight[c] +
                            surface.diffuse[c] * diffuseLight[c]);
    }
    // Alpha comes from the surface's diffuse colour alone; no light changes it.
    color[3] = saturate(surface.diffuse[3]);
    return color;
}

} // namespace platform::d3d9
