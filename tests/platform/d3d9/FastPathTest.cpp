// Every fast path of the back end against its general path: each case draws the same scene twice
// on the same device, once as the device chooses and once with the general path forced, and the
// two pictures must be identical, or within the case's stated bound where a fast path rounds its
// filter weights differently by design. The cases also check that the picture is not empty, so
// that a case which draws nothing cannot pass.
#include "DeviceFixture.h"

#include "platform/d3d9/internal/Device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <vector>

namespace d3d9test {
namespace {

using platform::d3d9::ColorBuffer;
using platform::d3d9::readColorBuffer;

constexpr std::uint32_t kBackground = 0xFF203040u;

std::uint32_t patternTexel(unsigned x, unsigned y) {
    return 0xFF000000u | ((x * 7u) & 0xFFu) << 16 | ((y * 5u) & 0xFFu) << 8 | ((x ^ y) & 0xFFu);
}

// A texture whose alpha varies too, so that blends by source alpha see every value.
std::uint32_t translucentTexel(unsigned x, unsigned y) {
    return ((x * 3u + y) & 0xFFu) << 24 | (patternTexel(x, y) & 0xFFFFFFu);
}

class FastPathTest : public DeviceTest {
protected:
    struct Scene {
        const char* what;
        int bound; // largest channel difference allowed between the two paths
        // Pixels allowed past the bound: a point sample within a rounding error of a texel edge
        // may take the neighbouring texel on one path.
        std::size_t outliers;
        std::function<void()> draw;
    };

    // Draws the scene with the device's own choice of path and then with the general path only.
    void compareBothWays(const Scene& scene) {
        SCOPED_TRACE(scene.what);
        const ColorBuffer fast = render(scene, false);
        const ColorBuffer general = render(scene, true);
        ASSERT_EQ(fast.pixels.size(), general.pixels.size());
        std::size_t outliers = 0;
        std::size_t firstOutlier = 0;
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < fast.pixels.size(); ++i) {
            if (!near(fast.pixels[i], general.pixels[i], scene.bound) && outliers++ == 0) {
                firstOutlier = i;
            }
            drawn += general.pixels[i] != kBackground;
        }
        EXPECT_LE(outliers, scene.outliers)
            << "pixels differing by more than " << scene.bound << ", the first at ("
            << firstOutlier % kWidth << ", " << firstOutlier / kWidth << "): fast "
            << hex(fast.pixels[firstOutlier]) << ", general " << hex(general.pixels[firstOutlier]);
        EXPECT_GT(drawn, std::size_t(kWidth * kHeight / 8)) << "the scene drew almost nothing";
    }

    ColorBuffer render(const Scene& scene, bool generalOnly) {
        platform::d3d9::toDevice(device)->forceGeneralPath(generalOnly);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        device->BeginScene();
        setLayerStates();
        const D3DMATRIX id = identity();
        device->SetTransform(D3DTS_PROJECTION, &id);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        scene.draw();
        device->EndScene();
        device->SetTexture(0, nullptr);
        return readColorBuffer(device);
    }

    void useTexture(IDirect3DTexture9* texture, DWORD filter, DWORD mipFilter, DWORD address) {
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, mipFilter);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    }

    // The image layer's stage set-up: colour from the texture, alpha the texture's times the
    // texture factor's.
    void useLayerStages(float opacity) {
        device->SetRenderState(D3DRS_TEXTUREFACTOR, DWORD(opacity * 255.0f) << 24);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    }

    void useBlend(DWORD src, DWORD dest) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, src);
        device->SetRenderState(D3DRS_DESTBLEND, dest);
    }

    // The image layer's fan with each corner pushed out (positive) or in along its diagonal.
    void drawLayer(const float (&corners)[4], float uRepeat = 1.0f, DWORD diffuse = 0xFFFFFFFFu,
                   float z = 0.0f) {
        const float u = 0.5f / float(kWidth), v = 0.5f / float(kHeight);
        const float c0 = 1.0f + corners[0], c1 = 1.0f + corners[1];
        const float c2 = 1.0f + corners[2], c3 = 1.0f + corners[3];
        const LayerVertex quad[4] = {
            {-c0, -c0, z, diffuse, u, v + 1.0f},
            {-c1, c1, z, diffuse, u, v},
            {c2, c2, z, diffuse, u + uRepeat, v},
            {c3, -c3, z, diffuse, u + uRepeat, v + 1.0f},
        };
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LayerVertex));
    }

    // A mesh of small triangles over the whole screen, as a lit model's: every vertex its own
    // colour and a depth on a wave whose phase moves it, so that two such meshes cut through each
    // other's triangles; the phase moves their colours and texture too, so that it shows which
    // one a pixel kept.
    void drawWavyGrid(float phase) {
        constexpr int kColumns = 40, kRows = 30;
        const auto corner = [phase](int column, int row) {
            const float x = -1.0f + 2.0f * float(column) / kColumns;
            const float y = -1.0f + 2.0f * float(row) / kRows;
            const float z = 0.5f + 0.4f * std::sin(5.0f * x + 3.0f * y + phase);
            const std::uint32_t hash =
                std::uint32_t(column * 73 + row * 151 + int(phase * 1000.0f)) * 2654435761u;
            return LayerVertex{x, y, z, 0x80000000u | (hash >> 8), 2.0f * x + phase, 2.0f * y};
        };
        std::vector<LayerVertex> triangles;
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                triangles.insert(triangles.end(),
                                 {corner(column, row), corner(column, row + 1),
                                  corner(column + 1, row + 1), corner(column, row),
                                  corner(column + 1, row + 1), corner(column + 1, row)});
            }
        }
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(triangles.size() / 3), triangles.data(),
                                sizeof(LayerVertex));
    }

    IDirect3DTexture9* picture(std::uint32_t (*texel)(unsigned, unsigned), unsigned width = kWidth,
                               unsigned height = kHeight) {
        return makeTexture(
            width, height,
            [texel](unsigned x, unsigned y, DWORD level) { return texel(x << level, y << level); },
            0);
    }
};

constexpr float kStraight[4] = {0, 0, 0, 0};
constexpr float kPushed[4] = {0.12f, -0.05f, 0.07f, 0.12f};
constexpr float kShrunk[4] = {-0.6f, -0.55f, -0.62f, -0.5f};

TEST_F(FastPathTest, EveryFastPathDrawsWhatTheGeneralPathDraws) {
    IDirect3DTexture9* image = picture(patternTexel);
    IDirect3DTexture9* small = picture(patternTexel, 64, 48);
    IDirect3DTexture9* translucent = picture(translucentTexel, 256, 256);
    IDirect3DTexture9* white = makeTexture(
        64, 64, [](unsigned, unsigned, DWORD) { return 0xFFFFFFFFu; }, 0);
    // The affine stepper steps its coordinates in 16.16 fixed point, rounding the step to 1/65536
    // of a texel, where the general sampler computes each from float: across a row the weights
    // may stray by two steps, a channel by two.
    constexpr int kWeightRounding = 2;
    // Blended by its own alpha, a source one off in colour and in alpha lands two off.
    constexpr int kBlendedWeightRounding = 2 * kWeightRounding;
    // The same rounding moves a point sample to the neighbouring texel where it falls within it
    // of a texel edge: a few pixels in a thousand.
    constexpr std::size_t kPointEdgeOutliers = kWidth * kHeight / 500;
    const Scene scenes[] = {
        {"texel-aligned copy, point", 0, 0,
         [&] {
             useTexture(image, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
             drawLayer(kStraight);
         }},
        {"texel-aligned copy, trilinear", 0, 0,
         [&] {
             useTexture(image, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
             useLayerStages(1.0f);
             drawLayer(kStraight);
         }},
        {"affine, bilinear, pushed corners", kWeightRounding, 0,
         [&] {
             useTexture(image, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
             useLayerStages(1.0f);
             drawLayer(kPushed);
         }},
        {"affine, trilinear, shrunk", kWeightRounding, 0,
         [&] {
             useTexture(image, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
             drawLayer(kShrunk);
         }},
        {"affine, bilinear, wrapped three times", kWeightRounding, 0,
         [&] {
             useTexture(small, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_WRAP);
             drawLayer(kPushed, 3.0f);
         }},
        {"affine, point, magnified", 0, kPointEdgeOutliers,
         [&] {
             useTexture(small, D3DTEXF_POINT, D3DTEXF_POINT, D3DTADDRESS_CLAMP);
             drawLayer(kPushed);
         }},
        {"affine through the stage lookup, blended by source alpha", kBlendedWeightRounding, 0,
         [&] {
             useTexture(image, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
             drawLayer(kStraight);
             useTexture(translucent, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             useLayerStages(0.6f);
             useBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
             drawLayer(kPushed);
         }},
        {"additive flash of a one-colour texture", 0, 0,
         [&] {
             useTexture(image, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
             drawLayer(kStraight);
             useTexture(white, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
             useLayerStages(0.5f);
             useBlend(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
             drawLayer(kPushed);
         }},
        {"constant colours stored and blended, then a texture modulated", kWeightRounding, 0,
         [&] {
             device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
             device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
             drawLayer(kPushed, 1.0f, 0x80C04020u);
             useBlend(D3DBLEND_SRCALPHA, D3DBLEND_ZERO);
             drawLayer(kShrunk, 1.0f, 0x80FFFFFFu);
             useBlend(D3DBLEND_DESTCOLOR, D3DBLEND_INVSRCALPHA);
             useTexture(small, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
             device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
             device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
             drawLayer(kShrunk, 1.0f, 0x60808080u);
         }},
        {"depth tested and written, point sampled", 0, kPointEdgeOutliers,
         [&] {
             device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
             device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
             useTexture(image, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
             drawLayer(kShrunk, 1.0f, 0xFFFFFFFFu, 0.25f);
             drawLayer(kStraight, 1.0f, 0xFFFFFFFFu, 0.5f);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
             useTexture(white, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
             useLayerStages(0.25f);
             useBlend(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
             drawLayer(kPushed, 1.0f, 0xFFFFFFFFu, 0.75f);
         }},
        {"perspective, one texture through the stage lookup", 0, 0,
         [&] {
             useTexture(small, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             useLayerStages(0.5f);
             D3DMATRIX projection{};
             projection.m[0][0] = projection.m[1][1] = 1.0f;
             projection.m[2][2] = 0.5f; // clip z = z / 2, w = z
             projection.m[2][3] = 1.0f;
             device->SetTransform(D3DTS_PROJECTION, &projection);
             const LayerVertex quad[4] = {
                 {-1, -1, 1, 0xFFFFFFFFu, 0, 2},
                 {-1, 1, 1, 0xFFFFFFFFu, 0, 0},
                 {3, 3, 3, 0xFFFFFFFFu, 2, 0},
                 {3, -3, 3, 0xFFFFFFFFu, 2, 2},
             };
             device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LayerVertex));
         }},
        {"fogged by the vertices and by the pixels, over textures and constant colours",
         kWeightRounding, 0,
         [&] {
             device->SetRenderState(D3DRS_FOGENABLE, TRUE);
             device->SetRenderState(D3DRS_FOGCOLOR, 0xFF4080C0u);
             device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
             device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(0.0f));
             device->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(1.2f));
             useTexture(image, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
             const LayerVertex receding[4] = {
                 {-1, -1, 0.1f, 0xFFFFFFFFu, 0, 1},
                 {-1, 1, 0.1f, 0xFFFFFFFFu, 0, 0},
                 {1, 1, 0.9f, 0xFFFFFFFFu, 1, 0},
                 {1, -1, 0.9f, 0xFFFFFFFFu, 1, 1},
             };
             device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, receding, sizeof(LayerVertex));
             drawLayer(kShrunk, 1.0f, 0xFFFFFFFFu, 0.6f); // one fog factor, one texture
             device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
             device->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(2.0f));
             device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
             device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
             useBlend(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
             device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1, receding, sizeof(LayerVertex));
             device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
             device->SetRenderState(D3DRS_FOGENABLE, FALSE);
         }},
        {"perspective, texture modulated by a varying diffuse colour, blended by source alpha", 0,
         0,
         [&] {
             useTexture(image, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
             drawLayer(kStraight);
             useTexture(translucent, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
             device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
             device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
             useBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
             D3DMATRIX projection{};
             projection.m[0][0] = projection.m[1][1] = 1.0f;
             projection.m[2][2] = 0.5f;
             projection.m[2][3] = 1.0f;
             device->SetTransform(D3DTS_PROJECTION, &projection);
             const LayerVertex quad[4] = {
                 {-1.5f, -1, 1, 0xFFFF8040u, 0, 4},
                 {-1, 1, 1, 0x80FFFFFFu, 0, 0},
                 {4, 4, 4, 0xC02080FFu, 3, 0},
                 {3, -3, 3, 0x40FFFF00u, 3, 4},
             };
             device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LayerVertex));
         }},
        {"small triangles of varying colour, depth tested through each other, then blended", 0, 0,
         [&] {
             useTexture(translucent, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
             device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
             device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
             device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
             device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
             device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
             device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
             drawWavyGrid(0.0f);
             useBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
             drawWavyGrid(1.3f);
             device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
         }},
    };
    for (const Scene& scene : scenes) {
        compareBothWays(scene);
    }
}

} // namespace
} // namespace d3d9test
