// The settable state of the software device: render, texture-stage and sampler states, the
// transforms and the material, held in arrays indexed by the Direct3D 9 enumerations. One table of
// Direct3D 9 defaults initialises a device; a state block records a subset of the same structure.
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <array>
#include <bitset>

namespace platform::d3d9 {

constexpr DWORD kStageCount = kD3DTextureStageCount;

using StageStates = std::array<DWORD, D3DTSS_COUNT>;
using SamplerStates = std::array<DWORD, D3DSAMP_COUNT>;

struct DeviceState {
    std::array<DWORD, D3DRS_COUNT> renderStates{};
    std::array<StageStates, kStageCount> stageStates{};
    std::array<SamplerStates, kStageCount> samplerStates{};
    std::array<D3DMATRIX, D3DTS_COUNT> transforms{};
    D3DMATERIAL9 material{};
};

// Which parts of a DeviceState a state block holds.
struct StateMask {
    std::bitset<D3DRS_COUNT> renderStates;
    std::array<std::bitset<D3DTSS_COUNT>, kStageCount> stageStates{};
    std::array<std::bitset<D3DSAMP_COUNT>, kStageCount> samplerStates{};
    std::bitset<D3DTS_COUNT> transforms;
    std::bitset<kStageCount> textures;
    bool material = false;
};

D3DMATRIX identityMatrix();

// Direct3D 9's initial state of a device; the depth test starts enabled only when the device was
// created with an automatic depth-stencil buffer.
DeviceState defaultDeviceState(bool autoDepthStencil);

} // namespace platform::d3d9
