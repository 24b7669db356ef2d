// The device's light calls: they go to its light table (Lighting.cpp) and mark the pipeline
// dirty so that the next draw moves the enabled lights into camera space. State blocks do not
// record lights.
#include "platform/d3d9/internal/Device.h"

namespace platform::d3d9 {

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (light == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    pipelineDirty_ = true;
    return lights_.set(index, *light);
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    if (light == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    return lights_.get(index, *light);
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    pipelineDirty_ = true;
    return lights_.enable(index, enable != FALSE);
}

} // namespace platform::d3d9
