// A lit, textured, depth-tested mesh of 10,000 triangles at 640×480, drawn every frame through the
// engine's StaticMesh and Material on the headless software device: a torus tilted towards the
// camera in perspective, so that its far side hides behind its near side, one point light and
// the scene ambient, a 256×256 mip-mapped texture filtered trilinearly and repeated around it.
#include "engine/render/Material.h"
#include "engine/render/StaticMesh.h"
#include "engine/resources/GlobalDevice.h"
#include "engine/resources/Texture.h"
#include "platform/d3d9/D3D9Readback.h"
#include "tests/support/FillTexture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;
constexpr int kSegments = 100; // around the torus
constexpr int kRings = 50;     // around its tube: kSegments · kRings · 2 triangles
constexpr float kPi = 3.14159265f;
constexpr std::uint32_t kBackground = 0xFF203040u;

engine::Texture* makeTexture(IDirect3DDevice9* device) {
    constexpr UINT kSize = 256;
    auto* texture = new engine::Texture;
    device->CreateTexture(kSize, kSize, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                          &texture->d3dTexture, nullptr);
    test_support::fillTextureLevels(texture->d3dTexture, [](UINT x, UINT y, DWORD level) {
        const UINT u = x << level, v = y << level;
        return 0xFF000000u | ((u * 3u) & 0xFFu) << 16 | ((v * 5u) & 0xFFu) << 8 | ((u ^ v) & 0xFFu);
    });
    return texture;
}

// A torus about the z axis: major radius 1.6, tube radius 0.6, the texture repeated eight
// times around and twice across the tube, vertices grey so that the lighting shows.
void buildTorus(engine::StaticMesh& mesh, engine::Material* material) {
    constexpr float kMajor = 1.6f, kMinor = 0.6f;
    for (int s = 0; s <= kSegments; ++s) {
        const float a = 2.0f * kPi * float(s) / kSegments;
        for (int r = 0; r <= kRings; ++r) {
            const float b = 2.0f * kPi * float(r) / kRings;
            MeshVertex v{};
            v.normal = {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
            v.position = {std::cos(a) * (kMajor + kMinor * std::cos(b)),
                          std::sin(a) * (kMajor + kMinor * std::cos(b)), kMinor * std::sin(b)};
            v.diffuse = 0xFFC0C0C0u;
            v.u = 8.0f * float(s) / kSegments;
            v.v = 2.0f * float(r) / kRings;
            mesh.vertices.push_back(v);
        }
    }
    Submesh& submesh = mesh.submeshes.emplace_back();
    submesh.material = material;
    const auto at = [](int s, int r) { return std::uint16_t(s * (kRings + 1) + r); };
    for (int s = 0; s < kSegments; ++s) {
        for (int r = 0; r < kRings; ++r) {
            submesh.indices.insert(submesh.indices.end(),
                                   {at(s, r), at(s + 1, r + 1), at(s, r + 1), at(s, r),
                                    at(s + 1, r), at(s + 1, r + 1)});
        }
    }
}

D3DMATRIX matrix(float m00, float m11, float m22, float m23, float m32, float m33) {
    D3DMATRIX m{};
    m.m[0][0] = m00;
    m.m[1][1] = m11;
    m.m[2][2] = m22;
    m.m[2][3] = m23;
    m.m[3][2] = m32;
    m.m[3][3] = m33;
    return m;
}

// The camera 5 units in front of the origin, 60 degrees of vertical field of view at 4:3; the
// torus tilted 60 degrees about x.
void setTransforms(IDirect3DDevice9* device) {
    const float yScale = 1.0f / std::tan(kPi / 6.0f);
    const float zNear = 1.0f, zFar = 20.0f;
    const float q = zFar / (zFar - zNear);
    const D3DMATRIX projection = matrix(yScale * 0.75f, yScale, q, 1.0f, -zNear * q, 0.0f);
    const D3DMATRIX view = matrix(1.0f, 1.0f, 1.0f, 0.0f, 5.0f, 1.0f);
    D3DMATRIX world = matrix(1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f);
    world.m[1][2] = 0.8660254f;
    world.m[2][1] = -0.8660254f;
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_WORLD, &world);
}

void setLight(IDirect3DDevice9* device) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
    light.Ambient = {0.05f, 0.05f, 0.05f, 1.0f};
    light.Position = {-2.0f, 2.0f, -4.0f};
    light.Range = 100.0f;
    light.Attenuation0 = 1.0f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF202020u);
    for (D3DSAMPLERSTATETYPE filter : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
        device->SetSamplerState(0, filter, D3DTEXF_LINEAR);
    }
}

void BM_LitMeshFrame(benchmark::State& state) {
    platform::d3d9::WindowlessDevice headless(kWidth, kHeight);
    IDirect3DDevice9* device = headless.get();
    IDirect3DDevice9* saved = g_device;
    g_device = device;
    {
        engine::Texture* texture = makeTexture(device);
        engine::Material material;
        material.texture = texture;
        engine::StaticMesh mesh;
        buildTorus(mesh, &material);
        setTransforms(device);
        setLight(device);
        for (auto _ : state) {
            device->BeginScene();
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
            mesh.draw();
            device->EndScene();
            benchmark::DoNotOptimize(device->Present(nullptr, nullptr, nullptr, nullptr));
        }
        state.counters["triangles"] = double(mesh.submeshes[0].indices.size() / 3);
        const platform::d3d9::ColorBuffer picture = platform::d3d9::readColorBuffer(device);
        std::size_t drawn = 0;
        for (std::uint32_t pixel : picture.pixels) {
            drawn += pixel != kBackground;
        }
        state.counters["drawn_pixels"] = double(drawn);
        delete texture;
    }
    g_device = saved;
}
BENCHMARK(BM_LitMeshFrame)->Unit(benchmark::kMillisecond);

} // namespace
