// A recorded subset of the device state: what was set between BeginStateBlock and EndStateBlock.
// Apply sets each recorded value on the device again. The block holds references on the textures
// it recorded; a block that outlives its device applies nothing. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/internal/DeviceState.h"
#include "platform/d3d9/internal/Resources.h"

#include <array>
#include <memory>

namespace platform::d3d9 {

class Device;

class StateBlockObject final : public RefCounted<StateBlockObject, IDirect3DStateBlock9> {
public:
    explicit StateBlockObject(std::shared_ptr<Device*> device) : device_(std::move(device)) {}

    HRESULT Apply() override;

    void recordRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void recordStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void recordSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    void recordTexture(DWORD stage, TextureObject* texture);
    void recordTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix);
    void recordMaterial(const D3DMATERIAL9& material);

private:
    friend class RefCounted<StateBlockObject, IDirect3DStateBlock9>;
    ~StateBlockObject();

    std::shared_ptr<Device*> device_;
    DeviceState values_;
    StateMask mask_;
    std::array<TextureObject*, kStageCount> textures_{};
};

} // namespace platform::d3d9
