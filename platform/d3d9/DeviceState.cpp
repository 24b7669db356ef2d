// Direct3D 9's default device state, in one place.
#include "platform/d3d9/internal/DeviceState.h"

#include <bit>

namespace platform::d3d9 {

// Builds the state a device starts from: render states, texture stages, samplers, transforms and
// material. The transforms are filled with the identity matrix, which leaves a vector unchanged.
D3DMATRIX identityMatrix() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) {
        m.m[i][i] = 1.0f;
    }
    return m;
}

// autoDepthStencil decides one value, whether depth testing starts enabled; the rest is the same
// for every device.
DeviceState defaultDeviceState(bool autoDepthStencil) {
    DeviceState state;

    auto& rs = state.renderStates;
    rs[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHABLENDENABLE] = FALSE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_AMBIENT] = 0;
    rs[D3DRS_SPECULARENABLE] = FALSE;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_NORMALIZENORMALS] = FALSE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_FOGENABLE] = FALSE;
    rs[D3DRS_FOGCOLOR] = 0;
    rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
    rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
    // Render states are DWORDs, so float settings are stored as their bit pattern: 1.0f is kept as
    // 0x3F800000. A plain conversion would store the integer 1 instead.
    rs[D3DRS_FOGSTART] = std::bit_cast<DWORD>(0.0f);
    rs[D3DRS_FOGEND] = std::bit_cast<DWORD>(1.0f);
    rs[D3DRS_FOGDENSITY] = std::bit_cast<DWORD>(1.0f);
    rs[D3DRS_RANGEFOGENABLE] = FALSE;

    for (DWORD stage = 0; stage < kStageCount; ++stage) {
        auto& ts = state.stageStates[stage];
        // With stage 1 disabled, the loop in rebuildPipeline stops there and one stage is active.
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // The upper bits stay zero, which selects the vertex's own coordinates rather than
        // generated ones.
        ts[D3DTSS_TEXCOORDINDEX] = stage;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;

        auto& ss = state.samplerStates[stage];
        ss[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    }

    for (auto& transform : state.transforms) {
        transform = identityMatrix();
    }
    // Zeroes every material colour, so a lit surface takes colour from its vertices or needs a
    // material set.
    state.material = D3DMATERIAL9{};
    return state;
}

} // namespace platform::d3d9
