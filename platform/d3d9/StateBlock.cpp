// Recording and replaying state blocks. Apply goes through the device's own setters, so the
// replayed values mark the derived pipeline dirty like any other change.
#include "platform/d3d9/internal/StateBlock.h"

#include "platform/d3d9/internal/Device.h"

namespace platform::d3d9 {

// Keeps a set of device settings, each with a mask bit that tells whether it was recorded. The
// record methods store a value and set its bit, a later value replacing an earlier one in the same
// slot, and Apply sends just the marked values to the device. Textures are also owned:
// recordTexture takes a reference, and the destructor gives back those still held.
StateBlockObject::~StateBlockObject() {
    for (TextureObject* texture : textures_) {
        if (texture != nullptr) {
            texture->Release();
        }
    }
}

HRESULT StateBlockObject::Apply() {
    // Either device_ or the pointer it leads to may be null; in both cases Apply fails before it
    // has changed any state.
    Device* device = device_ ? *device_ : nullptr;
    if (device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    for (unsigned i = 0; i < D3DRS_COUNT; ++i) {
        if (mask_.renderStates[i]) {
            device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), values_.renderStates[i]);
        }
    }
    for (DWORD stage = 0; stage < kStageCount; ++stage) {
        for (unsigned i = 0; i < D3DTSS_COUNT; ++i) {
            if (mask_.stageStates[stage][i]) {
                device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(i),
                                             values_.stageStates[stage][i]);
            }
        }
        for (unsigned i = 0; i < D3DSAMP_COUNT; ++i) {
            if (mask_.samplerStates[stage][i]) {
                device->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(i),
                                        values_.samplerStates[stage][i]);
            }
        }
        // The mask decides, not the pointer: a recorded null texture is replayed as null, unlike a
        // stage that was never recorded.
        if (mask_.textures[stage]) {
            device->SetTexture(stage, textures_[stage]);
        }
    }
    for (unsigned i = 0; i < D3DTS_COUNT; ++i) {
        if (mask_.transforms[i]) {
            device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(i), &values_.transforms[i]);
        }
    }
    if (mask_.material) {
        device->SetMaterial(&values_.material);
    }
    return D3D_OK;
}

void StateBlockObject::recordRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    values_.renderStates[state] = value;
    mask_.renderStates.set(state);
}

void StateBlockObject::recordStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    values_.stageStates[stage][type] = value;
    mask_.stageStates[stage].set(type);
}

void StateBlockObject::recordSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    values_.samplerStates[sampler][type] = value;
    mask_.samplerStates[sampler].set(type);
}

void StateBlockObject::recordTexture(DWORD stage, TextureObject* texture) {
    // The new reference is taken before the old one is released. If the same texture is recorded
    // twice, the other order could drop its last reference and destroy it while it is being
    // stored.
    if (texture != nullptr) {
        texture->AddRef();
    }
    if (textures_[stage] != nullptr) {
        textures_[stage]->Release();
    }
    textures_[stage] = texture;
    mask_.textures.set(stage);
}

void StateBlockObject::recordTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) {
    values_.transforms[state] = matrix;
    mask_.transforms.set(state);
}

void StateBlockObject::recordMaterial(const D3DMATERIAL9& material) {
    values_.material = material;
    mask_.material = true;
}

} // namespace platform::d3d9
