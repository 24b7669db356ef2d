// Fixed-function fog: which kind a draw uses (none, per vertex or per pixel from the depth) and
// the fog factor of a distance, 1 for no fog and 0 for the fog colour alone. The front end reads
// the render states into a FogSetup once per pipeline rebuild; the vertex stage and the per-pixel
// stage (FogStage.h) share the one formula here. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <array>
#include <cstdint>

namespace platform::d3d9 {

enum class FogKind {
    Off,
    Vertex, // a factor per vertex from its camera-space depth (or distance), interpolated
    Table,  // a factor per pixel from its depth
};

struct FogSetup {
    FogKind kind = FogKind::Off;
    DWORD mode = D3DFOG_NONE; // the formula: D3DFOG_LINEAR, EXP or EXP2
    float start = 0.0f;
    float end = 1.0f;
    float density = 1.0f;
    std::uint32_t color = 0; // A8R8G8B8; its alpha is not used
    bool range = false;      // vertex fog by the distance to the eye instead of the depth
    bool eyeDepth = false;   // table fog by the camera-space depth (w) instead of z / w
};

// The fog of a draw from its render states and projection. Table fog wins over vertex fog; with
// both modes NONE the fog factor would come from a specular colour that our vertex formats do not
// carry, so fog is off.
FogSetup fogSetupOf(const std::array<DWORD, D3DRS_COUNT>& renderStates,
                    const D3DMATRIX& projection);

// The fog factor at `distance`, clamped to 0..1; 1 for a factor that is not a number.
float fogFactor(const FogSetup& fog, double distance);

} // namespace platform::d3d9
