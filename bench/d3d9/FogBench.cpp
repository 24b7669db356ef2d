// The cost of fog: a lit, textured floor of 10,000 triangles receding from a perspective camera
// and filling the lower half of a headless 640×480 device, drawn from vertex and index buffers
// without fog, with linear vertex fog and with exp per-pixel fog.
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Readback.h"
#include "tests/support/FillTexture.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Times one indexed draw of a floor grid, together with its Clear and Present. The geometry,
// texture, light and render states are prepared once per run, before the timed loop. The
// benchmark's argument selects a Fog value, and the fog states are all that differs between the
// three runs, so the differences in time are the cost of fog.
constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;
constexpr UINT kColumns = 100;
constexpr UINT kRows = 50; // 2 · 100 · 50 = 10,000 triangles
// Must list the fields of Vertex in their order; the stride given to SetStreamSource is
// sizeof(Vertex), nine 4-byte fields or 36 bytes.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD diffuse;
    float u, v;
};

// The values travel as the benchmark's integer argument and are cast back in BM_FoggedFloorFrame.
enum class Fog { Off, Vertex, Table };

// Offset and size 0 lock the whole buffer, which must hold at least all the items' bytes.
template <class T> void fill(IDirect3DVertexBuffer9* buffer, const std::vector<T>& items) {
    void* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, items.data(), items.size() * sizeof(T));
    buffer->Unlock();
}

void BM_FoggedFloorFrame(benchmark::State& state) {
    const auto fog = static_cast<Fog>(state.range(0));
    platform::d3d9::WindowlessDevice headless(kWidth, kHeight);
    IDirect3DDevice9* device = headless.get();

    std::vector<Vertex> vertices;
    // Both loops include their end value, since 50 by 100 cells need 51 by 101 corners, 5,151
    // vertices.
    for (UINT row = 0; row <= kRows; ++row) {
        for (UINT column = 0; column <= kColumns; ++column) {
            const float u = float(column) / kColumns, v = float(row) / kRows;
            // The floor lies at y = -1, x from -40 to 40 and z from 2 to 40, its normals pointing
            // up. The middle vertex (column 50, row 25) is at x = 0, z = 21, with texture
            // coordinates 4, 4.
            vertices.push_back({u * 80.0f - 40.0f, -1.0f, 2.0f + v * 38.0f, 0, 1, 0, 0xFFFFFFFFu,
                                u * 8.0f, v * 8.0f});
        }
    }
    std::vector<std::uint16_t> indices;
    for (UINT row = 0; row < kRows; ++row) {
        for (UINT column = 0; column < kColumns; ++column) {
            // Vertices are stored row by row, 101 to a row. The cell at column 2, row 1 gives
            // triangles 103, 204, 205 and 103, 205, 104. The largest index, 5,150, fits in 16
            // bits.
            const auto at = [](UINT c, UINT r) { return std::uint16_t(r * (kColumns + 1) + c); };
            indices.insert(indices.end(),
                           {at(column, row), at(column, row + 1), at(column + 1, row + 1),
                            at(column, row), at(column + 1, row + 1), at(column + 1, row)});
        }
    }
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), 0, kFvf, D3DPOOL_MANAGED,
                               &vertexBuffer, nullptr);
    fill(vertexBuffer, vertices);
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    device->CreateIndexBuffer(UINT(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                              &indexBuffer, nullptr);
    void* indexData = nullptr;
    indexBuffer->Lock(0, 0, &indexData, 0);
    std::memcpy(indexData, indices.data(), indices.size() * 2);
    indexBuffer->Unlock();

    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    test_support::fillTextureLevels(texture, [](UINT x, UINT y, DWORD) {
        return 0xFF000000u | ((x * 7u) & 0xFFu) << 16 | ((y * 5u) & 0xFFu) << 8;
    });

    // Clip w becomes the view depth z, and depth is 1.01 (z - 1) / z: 0.505 at the near edge and
    // about 0.985 at the far one, inside the 0 to 1 range. At z = 40 the floor's sides fall at x =
    // ±40 / 40 = ±1, so it spans the full width at every distance.
    D3DMATRIX projection{};
    projection.m[0][0] = 1.0f;
    projection.m[1][1] = 1.33f;
    projection.m[2][2] = 1.01f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -1.01f;
    device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
    light.Direction = {0.3f, -1.0f, 0.5f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);
    // Lighting takes its diffuse colour from the material, not from the vertices.
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // Stage 0 multiplies by default, so the texture is modulated by the lit colour.
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetFVF(kFvf);
    device->SetStreamSource(0, vertexBuffer, 0, sizeof(Vertex));
    device->SetIndices(indexBuffer);
    if (fog != Fog::Off) {
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        // Same red, green and blue as the clear colour, so the distant floor fades into the
        // background.
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFF8090A0u);
        // Only one of the two modes is set; the other keeps its default, none.
        device->SetRenderState(fog == Fog::Vertex ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE,
                               fog == Fog::Vertex ? D3DFOG_LINEAR : D3DFOG_EXP);
        // Render states are DWORDs that carry a float's bits; an ordinary conversion would turn
        // 0.05 into 0. Linear fog uses the end and the default start 0, keeping (40 - 2) / 40 =
        // 95% of the floor's colour at z = 2 and none at 40. Exp fog uses the density, keeping
        // e^-2, about 14%, at 40.
        device->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(40.0f));
        device->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(0.05f));
    }

    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8090A0u, 1.0f, 0);
        // 30,000 indices make 10,000 triangles.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(vertices.size()), 0,
                                     UINT(indices.size() / 3));
        device->EndScene();
        benchmark::DoNotOptimize(device->Present(nullptr, nullptr, nullptr, nullptr));
    }
    state.SetLabel(fog == Fog::Off ? "no fog" : fog == Fog::Vertex ? "vertex fog" : "pixel fog");
    // Unbinding first lets go of the device's references, then the releases below give up ours.
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    texture->Release();
    vertexBuffer->Release();
    indexBuffer->Release();
}
BENCHMARK(BM_FoggedFloorFrame)
    ->Arg(int(Fog::Off))
    ->Arg(int(Fog::Vertex))
    ->Arg(int(Fog::Table))
    ->Unit(benchmark::kMillisecond);

} // namespace
