// The fog states of a draw and Direct3D 9's three fog formulas.
#include "platform/d3d9/internal/Fog.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace platform::d3d9 {

namespace {

bool knownFormula(DWORD mode) {
    return mode == D3DFOG_LINEAR || mode == D3DFOG_EXP || mode == D3DFOG_EXP2;
}

// A projection without perspective (its last column (0, 0, 0, 1)) leaves w at 1, so per-pixel
// fog reads z / w there, and the camera-space depth w under every other projection.
bool hasPerspective(const D3DMATRIX& projection) {
    const auto& m = projection.m;
    return m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f;
}

} // namespace

FogSetup fogSetupOf(const std::array<DWORD, D3DRS_COUNT>& renderStates,
                    const D3DMATRIX& projection) {
    FogSetup fog;
    if (renderStates[D3DRS_FOGENABLE] == FALSE) {
        return fog;
    }
    const DWORD tableMode = renderStates[D3DRS_FOGTABLEMODE];
    const DWORD vertexMode = renderStates[D3DRS_FOGVERTEXMODE];
    if (knownFormula(tableMode)) {
        fog.kind = FogKind::Table;
        fog.mode = tableMode;
        fog.eyeDepth = hasPerspective(projection);
    } else if (tableMode == D3DFOG_NONE && knownFormula(vertexMode)) {
        fog.kind = FogKind::Vertex;
        fog.mode = vertexMode;
        fog.range = renderStates[D3DRS_RANGEFOGENABLE] != FALSE;
    } else {
        return fog;
    }
    fog.start = std::bit_cast<float>(renderStates[D3DRS_FOGSTART]);
    fog.end = std::bit_cast<float>(renderStates[D3DRS_FOGEND]);
    fog.density = std::bit_cast<float>(renderStates[D3DRS_FOGDENSITY]);
    fog.color = renderStates[D3DRS_FOGCOLOR];
    return fog;
}

float fogFactor(const FogSetup& fog, double distance) {
    double f = 1.0;
    switch (fog.mode) {
    case D3DFOG_LINEAR:
        if (fog.end != fog.start) {
            f = (double(fog.end) - distance) / (double(fog.end) - double(fog.start));
        } else {
            f = distance < fog.end ? 1.0 : 0.0; // a wall of fog at `end`
        }
        break;
    case D3DFOG_EXP:
        f = std::exp(-distance * fog.density);
        break;
    case D3DFOG_EXP2: {
        const double d = distance * fog.density;
        f = std::exp(-d * d);
        break;
    }
    default:
        break;
    }
    if (std::isnan(f)) {
        return 1.0f;
    }
    return float(std::clamp(f, 0.0, 1.0));
}

} // namespace platform::d3d9
