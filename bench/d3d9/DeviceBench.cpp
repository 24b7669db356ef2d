// Frames of the software device on a headless 640×480 device: a Clear with Present, and the
// demo's picture frame (an opaque full-screen layer, then the additive white flash at opacity
// 0.5) drawn exactly as the image layer draws them.
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Readback.h"
#include "platform/d3d9/internal/FilterRow.h"
#include "tests/support/FillTexture.h"
#include "tests/support/LayerVertex.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Times whole frames from BeginScene through Present. Each benchmark builds its own headless
// device and textures before the timed loop, so the figures leave out set-up. makeTexture supplies
// the textures, and drawLayer sets the states its draw relies on except the sampler filters, which
// the benchmarks set once beforehand. BM_LayerFrameThrobbingKernels runs BM_LayerFrameThrobbing as
// its body, with a switch set before it and put back after it.
constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

using test_support::LayerVertex;

// The caller owns the returned reference and must Release it. `texel` is a plain function pointer,
// so only lambdas without captures can be passed.
IDirect3DTexture9* makeTexture(IDirect3DDevice9* device, UINT width, UINT height,
                               std::uint32_t (*texel)(UINT, UINT)) {
    IDirect3DTexture9* texture = nullptr;
    // Zero levels asks for the whole mip chain, down to 1×1: 10 levels for 640×480, 7 for 64×64.
    device->CreateTexture(width, height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    // The level number is dropped, so a texel's colour depends only on its coordinates within its
    // own level.
    test_support::fillTextureLevels(texture,
                                    [texel](UINT x, UINT y, DWORD) { return texel(x, y); });
    return texture;
}

D3DMATRIX identity() {
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

// The image layer's draw: states, identity transforms, a full-screen fan with half-texel offsets.
void drawLayer(IDirect3DDevice9* device, IDirect3DTexture9* texture, D3DBLEND srcBlend,
               D3DBLEND destBlend, float opacity, const float (&corners)[4] = {0, 0, 0, 0}) {
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The colour comes from the texture alone, so the vertices' diffuse colour has no effect on
    // the result.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Opacity must lie in 0 to 1. It becomes the alpha byte of the texture factor, cut to a whole
    // number: 0.5 gives 127.5, so 127, and 1.0 gives 255. The alpha stage below multiplies the
    // texture's alpha by it.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, DWORD(opacity * 255.0f) << 24);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Disabling stage 1 ends the texture cascade, so stage 0's result is what gets blended.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // With identity transforms the corner positions below are already clip coordinates, where -1
    // to 1 spans the target.
    const D3DMATRIX id = identity();
    device->SetTransform(D3DTS_PROJECTION, &id);
    device->SetTransform(D3DTS_VIEW, &id);
    device->SetTransform(D3DTS_WORLD, &id);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // ONE with ZERO means the source simply replaces the target, so blending is switched off
    // rather than computed.
    if (srcBlend == D3DBLEND_ONE && destBlend == D3DBLEND_ZERO) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    } else {
        device->SetRenderState(D3DRS_SRCBLEND, srcBlend);
        device->SetRenderState(D3DRS_DESTBLEND, destBlend);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    }
    // The format code must agree with LayerVertex's layout: position, packed colour, one pair of
    // texture coordinates.
    device->SetFVF(0x142);
    D3DSURFACE_DESC description{};
    texture->GetLevelDesc(0, &description);
    // Direct3D 9 puts pixel centres at whole coordinates and texel centres at halves. With this
    // offset, column 10 of an unmoved 640-wide picture samples u = 10.5 / 640, the centre of texel
    // 10, so even a linear filter gives back the exact texel.
    const float u = 0.5f / float(description.Width);
    const float v = 0.5f / float(description.Height);
    // Each value moves one corner along its diagonal, in the order bottom left, top left, top
    // right, bottom right. On the 640×480 target 0.12 pushes a corner 38.4 pixels sideways and
    // 28.8 vertically outwards, while -0.05 pulls it 16 and 12 inwards.
    const float c0 = 1.0f + corners[0], c1 = 1.0f + corners[1];
    const float c2 = 1.0f + corners[2], c3 = 1.0f + corners[3];
    // The fan makes triangles 0-1-2 and 0-2-3. Clip y points up while v points down, so the bottom
    // corners take v + 1.
    const LayerVertex quad[4] = {
        {-c0, -c0, 0.0f, 0x00FFFFFFu, u, v + 1.0f},
        {-c1, c1, 0.0f, 0x00FFFFFFu, u, v},
        {c2, c2, 0.0f, 0x00FFFFFFu, u + 1.0f, v},
        {c3, -c3, 0.0f, 0x00FFFFFFu, u + 1.0f, v + 1.0f},
    };
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LayerVertex));
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// A frame with no drawing, whose time can be set against the layer frames to see what the draws
// add.
void BM_ClearPresentFrame(benchmark::State& state) {
    platform::d3d9::WindowlessDevice headless(kWidth, kHeight);
    IDirect3DDevice9* device = headless.get();
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                      0xFFC0C0C0u, 1.0f, 0);
        device->EndScene();
        benchmark::DoNotOptimize(device->Present(nullptr, nullptr, nullptr, nullptr));
    }
}
BENCHMARK(BM_ClearPresentFrame)->Unit(benchmark::kMicrosecond);

void BM_LayerFrame(benchmark::State& state) {
    platform::d3d9::WindowlessDevice headless(kWidth, kHeight);
    IDirect3DDevice9* device = headless.get();
    // Alpha is full, and the colours change from texel to texel: at (40, 10) red is 280 & 255 =
    // 24, green 50 and blue 40 ^ 10 = 34.
    IDirect3DTexture9* picture = makeTexture(device, kWidth, kHeight, [](UINT x, UINT y) {
        return 0xFF000000u | ((x * 7u) & 0xFFu) << 16 | ((y * 5u) & 0xFFu) << 8 | ((x ^ y) & 0xFFu);
    });
    IDirect3DTexture9* white = makeTexture(device, 64, 64, [](UINT, UINT) { return 0xFFFFFFFFu; });
    // drawLayer leaves the filters alone, so they hold for all the frames below.
    for (DWORD stage = 0; stage < 8; ++stage) {
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                      0xFFC0C0C0u, 1.0f, 0);
        drawLayer(device, picture, D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f);
        // The flash must come second, as it adds to what is there: white at alpha 127 of 255
        // raises each channel by about 127, stopping at 255.
        drawLayer(device, white, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0.5f);
        device->EndScene();
        benchmark::DoNotOptimize(device->Present(nullptr, nullptr, nullptr, nullptr));
    }
    // The last texture drawn is still bound; unbinding it drops the device's reference before ours
    // are released.
    device->SetTexture(0, nullptr);
    picture->Release();
    white->Release();
}
BENCHMARK(BM_LayerFrame)->Unit(benchmark::kMicrosecond);

// The same frame with the corners pushed by the spectrum (in and out): the picture is filtered.
void BM_LayerFrameThrobbing(benchmark::State& state) {
    platform::d3d9::WindowlessDevice headless(kWidth, kHeight);
    IDirect3DDevice9* device = headless.get();
    IDirect3DTexture9* picture = makeTexture(device, kWidth, kHeight, [](UINT x, UINT y) {
        return 0xFF000000u | ((x * 7u) & 0xFFu) << 16 | ((y * 5u) & 0xFFu) << 8 | ((x ^ y) & 0xFFu);
    });
    IDirect3DTexture9* white = makeTexture(device, 64, 64, [](UINT, UINT) { return 0xFFFFFFFFu; });
    for (DWORD stage = 0; stage < 8; ++stage) {
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    // Unequal corners stretch the fan's two triangles differently and move samples off the texel
    // centres. The top left one is pulled in, so the clear colour shows there.
    const float corners[4] = {0.12f, -0.05f, 0.07f, 0.12f};
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                      0xFFC0C0C0u, 1.0f, 0);
        drawLayer(device, picture, D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, corners);
        // The flash keeps the default corners and still covers the whole target.
        drawLayer(device, white, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0.5f);
        device->EndScene();
        benchmark::DoNotOptimize(device->Present(nullptr, nullptr, nullptr, nullptr));
    }
    device->SetTexture(0, nullptr);
    picture->Release();
    white->Release();
}
BENCHMARK(BM_LayerFrameThrobbing)->Unit(benchmark::kMicrosecond);

// The same frame with the affine rows' AVX2 kernel off (0) and on (1, where the processor has it),
// alternately in one run: whether the kernel pays on this machine.
void BM_LayerFrameThrobbingKernels(benchmark::State& state) {
    // The counter records what the switch call returned, not the argument asked for.
    state.counters["avx2"] = platform::d3d9::useWideFilterRows(state.range(0) != 0);
    BM_LayerFrameThrobbing(state);
    // The setting outlives this benchmark, so it is turned on again for those that run later.
    platform::d3d9::useWideFilterRows(true);
}
// Each setting runs twice, so a drift in machine speed shows up as a gap between equal runs and is
// not mistaken for the kernel's gain.
BENCHMARK(BM_LayerFrameThrobbingKernels)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
