// A headless 640×480 device for pixel tests, in the manner of Wine's Direct3D tests: draw large
// areas in pure colours, read the colour buffer back, compare exactly where the device promises
// exactness and within a stated tolerance where filtering is involved.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Readback.h"
#include "tests/support/LayerVertex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace d3d9test {

constexpr unsigned kWidth = 640;
constexpr unsigned kHeight = 480;
constexpr DWORD kLayerFvf = 0x142;

using test_support::LayerVertex;

// The mesh vertex: position, normal, diffuse colour, texture coordinate (36 bytes).
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(MeshVertex) == 36);

inline std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

inline int channel(std::uint32_t color, int shift) {
    return int((color >> shift) & 0xFFu);
}

// Whether every channel of a and b differs by at most `tolerance`.
inline bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) {
            return false;
        }
    }
    return true;
}

inline D3DMATRIX identity() {
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        windowless.emplace(kWidth, kHeight);
        device = windowless->get();
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override {
        for (IDirect3DTexture9* texture : textures) {
            texture->Release();
        }
        if (device != nullptr) {
            EXPECT_EQ(windowless->releaseDevice(), 0u);
        }
    }

    std::uint32_t pixel(unsigned x, unsigned y) const {
        return platform::d3d9::readColorBuffer(device).at(x, y);
    }

    // A texture of the given size whose texel (x, y) is f(x, y); level 0 only unless `levels`.
    template <class F>
    IDirect3DTexture9* makeTexture(unsigned width, unsigned height, F f, UINT levels = 1) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        &texture, nullptr),
                  D3D_OK);
        if (texture == nullptr) {
            return nullptr;
        }
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC description{};
            texture->GetLevelDesc(level, &description);
            D3DLOCKED_RECT locked{};
            EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
            for (unsigned y = 0; y < description.Height; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked.pBits) +
                                                             std::size_t(y) * locked.Pitch);
                for (unsigned x = 0; x < description.Width; ++x) {
                    row[x] = f(x, y, level);
                }
            }
            texture->UnlockRect(level);
        }
        textures.push_back(texture);
        return texture;
    }

    // Layer-style state: no lighting, no culling, no z writes, stage 0 texture only.
    void setLayerStates() {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetFVF(kLayerFvf);
    }

    // A fan of four vertices from clip-space corners (x0, y0) bottom-left to (x1, y1) top-right,
    // with texture coordinates from (u0, v0) at the top-left to (u1, v1) at the bottom-right.
    HRESULT drawQuad(float x0, float y0, float x1, float y1, DWORD diffuse, float u0 = 0.0f,
                     float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f, float z = 0.0f) {
        const LayerVertex quad[4] = {
            {x0, y0, z, diffuse, u0, v1},
            {x0, y1, z, diffuse, u0, v0},
            {x1, y1, z, diffuse, u1, v0},
            {x1, y0, z, diffuse, u1, v1},
        };
        return device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LayerVertex));
    }

    std::optional<platform::d3d9::WindowlessDevice> windowless;
    IDirect3DDevice9* device = nullptr;
    std::vector<IDirect3DTexture9*> textures;
};

} // namespace d3d9test
