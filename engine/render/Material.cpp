// Applying a material to the global device and recording its state block.
#include "engine/render/Material.h"

#include "engine/resources/GlobalDevice.h"

// Turns a material's fields into Direct3D 9 fixed-function state by two routes. Colours, power and
// the specular switch go straight to the global device on each apply, so edits to them show at the
// next call. The other states are captured by recordStateBlock and replayed by later applies, so
// edits to those fields need another recordStateBlock call to take effect.
engine::Material defaultMaterial;

// Direct3D multiplies row vectors, so the offset sits in the last row: a reflection component x
// becomes 0.5x + 0.5, taking -1 to 0 and 1 to 1.
const D3DMATRIX envMapTransform = {{
    {0.5f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.5f, 0.0f, 0.0f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.5f, 0.5f, 0.0f, 1.0f},
}};

namespace engine {

namespace {

// Specular highlights are switched on only for a shinyness above this (compared in double).
constexpr double kShinynessThreshold = 1e-20;

} // namespace

Material::~Material() {
    if (stateBlock != nullptr) {
        stateBlock->Release();
    }
}

void Material::apply(bool withAmbientEmissive, bool withDiffuseSpecular) {
    // SetMaterial replaces the whole structure, so a colour group not asked for reaches the device
    // as zeros.
    D3DMATERIAL9 material{};
    if (withAmbientEmissive) {
        material.Ambient = {ambient.r, ambient.g, ambient.b, 0.0f};
        material.Emissive = {emissive.r, emissive.g, emissive.b, 0.0f};
    }
    if (withDiffuseSpecular) {
        material.Diffuse = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
        // Shinyness scales the strength: specular 0.5 at shinyness 0.2 is sent as 0.1.
        material.Specular = {specular.r * shinyness, specular.g * shinyness, specular.b * shinyness,
                             0.0f};
        material.Power = power;
        g_device->SetRenderState(D3DRS_SPECULARENABLE,
                                 static_cast<double>(shinyness) > kShinynessThreshold ? TRUE
                                                                                      : FALSE);
    } else {
        g_device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    }
    g_device->SetMaterial(&material);
    // Recording captures states without setting them, so the first use needs the Apply below as
    // well.
    if (stateBlock == nullptr) {
        recordStateBlock();
    }
    if (stateBlock != nullptr) {
        stateBlock->Apply();
    }
    g_device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
}

void Material::recordStateBlock() {
    IDirect3DDevice9* device = g_device;
    // EndStateBlock overwrites the pointer, so an older block must be released first or it would
    // leak.
    if (stateBlock != nullptr) {
        stateBlock->Release();
        stateBlock = nullptr;
    }
    device->BeginStateBlock();

    // One and zero give source * 1 + destination * 0, which is the plain source, so blending can
    // stay off.
    if (srcBlend == D3DBLEND_ONE && dstBlend == D3DBLEND_ZERO) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    } else {
        device->SetRenderState(D3DRS_SRCBLEND, static_cast<DWORD>(srcBlend));
        device->SetRenderState(D3DRS_DESTBLEND, static_cast<DWORD>(dstBlend));
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    }
    device->SetRenderState(D3DRS_CULLMODE, static_cast<DWORD>(cullMode));
    // With lighting on nothing is recorded, and a replay leaves the device's lighting state as it
    // was.
    if (!lighting) {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    device->SetRenderState(D3DRS_ZENABLE, static_cast<DWORD>(zbufferMode));
    device->SetRenderState(D3DRS_ZWRITEENABLE, zwrite ? TRUE : FALSE);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);

    // The next free stage: 0 with no texture, 1 after either one, 2 after both.
    DWORD stage = 0;
    if (texture != nullptr) {
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        // At stage 0 the current colour is the diffuse one, so the texture is multiplied by the
        // lit colour.
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        device->SetTexture(0, texture->d3dTexture);
        stage = 1;
    }
    if (envmap != nullptr) {
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX,
                                     D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_ADD);
        device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        // The stage-0 transform, also when the environment map sits on stage 1.
        device->SetTransform(D3DTS_TEXTURE0, &envMapTransform);
        // Passes the incoming alpha through, so the environment map adds colour without changing
        // opacity.
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        device->SetTexture(stage, envmap->d3dTexture);
        ++stage;
    }
    // A disabled colour operation ends the stage cascade, so later stages left set by another
    // material have no effect.
    device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(stage, nullptr);

    device->EndStateBlock(&stateBlock);
}

} // namespace engine
