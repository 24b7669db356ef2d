// Fixed-function fog: vertex fog (linear, exp, exp2, by depth or by range) and per-pixel fog from
// w or z, mixed in after the texture stages and before blending. The camera sits at the origin
// looking down +z through a perspective projection whose x and y scales are 1; the expected
// colours come from Direct3D 9's fog formulas evaluated here in double precision at each pixel's
// own depth, found by casting its ray.
#include "DeviceFixture.h"

#include <bit>
#include <cmath>

namespace d3d9test {
namespace {

constexpr std::uint32_t kBackground = 0xFF000000u;
constexpr std::uint32_t kFogColor = 0xFF2060A0u;
constexpr double kNear = 1.0;
constexpr double kFar = 100.0;
// Weights of 1/256 and interpolation in float: one level either way, and one more for rounding.
constexpr int kTolerance = 2;

DWORD floatBits(float value) {
    return std::bit_cast<DWORD>(value);
}

// Direct3D 9's fog factor, clamped to 0..1.
double expectedFactor(DWORD mode, double start, double end, double density, double d) {
    double f = 1.0;
    if (mode == D3DFOG_LINEAR) {
        f = (end - d) / (end - start);
    } else if (mode == D3DFOG_EXP) {
        f = 1.0 / std::exp(d * density);
    } else if (mode == D3DFOG_EXP2) {
        f = 1.0 / std::exp((d * density) * (d * density));
    }
    return std::fmin(1.0, std::fmax(0.0, f));
}

// f · colour + (1 - f) · fog colour in red, green and blue; the colour's alpha is kept.
std::uint32_t expectedFogged(std::uint32_t color, std::uint32_t fog, double f) {
    std::uint32_t out = color & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const double c = channel(color, shift) * f + channel(fog, shift) * (1.0 - f);
        out |= std::uint32_t(std::lround(c)) << shift;
    }
    return out;
}

D3DMATRIX perspective() {
    D3DMATRIX m{};
    m.m[0][0] = 1.0f;
    m.m[1][1] = 1.0f;
    m.m[2][2] = float(kFar / (kFar - kNear));
    m.m[2][3] = 1.0f;
    m.m[3][2] = float(-kNear * kFar / (kFar - kNear));
    return m;
}

// Clip x and y of a pixel centre; with the projection above they are x / z and y / z.
double ndcX(unsigned px) {
    return px / (kWidth / 2.0) - 1.0;
}
double ndcY(unsigned py) {
    return 1.0 - py / (kHeight / 2.0);
}

class FogTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        setLayerStates();
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        const D3DMATRIX projection = perspective();
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGCOLOR, kFogColor);
    }

    void TearDown() override {
        if (device != nullptr) {
            device->EndScene();
            device->SetTexture(0, nullptr);
        }
        DeviceTest::TearDown();
    }

    void setFog(DWORD vertexMode, DWORD tableMode, float start, float end, float density) {
        device->SetRenderState(D3DRS_FOGVERTEXMODE, vertexMode);
        device->SetRenderState(D3DRS_FOGTABLEMODE, tableMode);
        device->SetRenderState(D3DRS_FOGSTART, floatBits(start));
        device->SetRenderState(D3DRS_FOGEND, floatBits(end));
        device->SetRenderState(D3DRS_FOGDENSITY, floatBits(density));
    }

    // A square facing the camera at depth z, corners at (±half, ±half).
    void drawSquare(float z, float half, DWORD diffuse) {
        const LayerVertex square[4] = {
            {-half, -half, z, diffuse, 0, 1},
            {-half, half, z, diffuse, 0, 0},
            {half, half, z, diffuse, 1, 0},
            {half, -half, z, diffuse, 1, 1},
        };
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, square, sizeof(LayerVertex)),
                  D3D_OK);
    }

    // A floor at y = -1 from z = 2 to z = 40, wide enough to fill the screen from side to side:
    // rows 246 to 360.
    void drawFloor(DWORD diffuse) {
        const LayerVertex floor[4] = {
            {-80, -1, 2, diffuse, 0, 1},
            {-80, -1, 40, diffuse, 0, 0},
            {80, -1, 40, diffuse, 1, 0},
            {80, -1, 2, diffuse, 1, 1},
        };
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, floor, sizeof(LayerVertex)),
                  D3D_OK);
    }

    void expectPixel(unsigned x, unsigned y, std::uint32_t expected) {
        const std::uint32_t found = pixel(x, y);
        EXPECT_TRUE(near(found, expected, kTolerance))
            << "pixel (" << x << ", " << y << "): expected " << hex(expected) << ", found "
            << hex(found);
    }
};

// A square at one depth has one fog factor; each formula and the range variant checked at its
// centre. The square's corners lie at distance sqrt(2 · half² + z²) from the eye.
TEST_F(FogTest, VertexFogFollowsEachFormula) {
    struct Case {
        DWORD mode;
        float start, end, density;
        float z;
        bool range;
        const char* what;
    };
    const Case cases[] = {
        {D3DFOG_LINEAR, 2, 12, 1, 5, false, "linear, 70% of the colour"},
        {D3DFOG_LINEAR, 2, 12, 1, 1.5f, false, "linear before the start: no fog"},
        {D3DFOG_LINEAR, 2, 12, 1, 20, false, "linear past the end: fog colour"},
        {D3DFOG_LINEAR, 10, 2, 1, 5, false, "linear with the end nearer than the start"},
        {D3DFOG_EXP, 0, 1, 0.1f, 7, false, "exp"},
        {D3DFOG_EXP, 0, 1, 0.5f, 3, false, "exp, dense"},
        {D3DFOG_EXP2, 0, 1, 0.1f, 7, false, "exp2"},
        {D3DFOG_EXP2, 0, 1, 0.25f, 3, false, "exp2, dense"},
        {D3DFOG_LINEAR, 0, 20, 1, 5, true, "linear by range"},
        {D3DFOG_EXP, 0, 1, 0.1f, 7, true, "exp by range"},
    };
    constexpr std::uint32_t kColor = 0xC0F0C040u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float half = c.z * 0.5f;
        setFog(c.mode, D3DFOG_NONE, c.start, c.end, c.density);
        device->SetRenderState(D3DRS_RANGEFOGENABLE, c.range ? TRUE : FALSE);
        drawSquare(c.z, half, kColor);
        const double distance = c.range ? std::sqrt(2.0 * half * half + double(c.z) * c.z) : c.z;
        const double f = expectedFactor(c.mode, c.start, c.end, c.density, distance);
        expectPixel(320, 240, expectedFogged(kColor, kFogColor, f));
    }
}

// Linear fog is linear in the depth, so the factors of the floor's corners, interpolated with
// perspective, give each pixel exactly the factor of its own depth.
TEST_F(FogTest, LinearVertexFogGrowsWithEachPixelsDepth) {
    setFog(D3DFOG_LINEAR, D3DFOG_NONE, 0.0f, 50.0f, 1.0f);
    constexpr std::uint32_t kColor = 0xFFFFFFFFu;
    drawFloor(kColor);
    for (unsigned y : {255u, 270u, 300u, 330u, 355u}) {
        const double z = -1.0 / ndcY(y); // the row's ray meets y = -1 there
        for (unsigned x : {100u, 320u, 600u}) {
            expectPixel(x, y, expectedFogged(kColor, kFogColor, (50.0 - z) / 50.0));
        }
    }
}

// Per-pixel fog under a perspective projection reads each pixel's w, the camera-space depth;
// exp of it is no longer a plane, so this catches interpolation of the vertices' factors.
TEST_F(FogTest, TableFogReadsEachPixelsCameraSpaceDepth) {
    struct Case {
        DWORD mode;
        float start, end, density;
        const char* what;
    };
    const Case cases[] = {
        {D3DFOG_EXP, 0, 1, 0.08f, "exp"},
        {D3DFOG_EXP2, 0, 1, 0.06f, "exp2"},
        {D3DFOG_LINEAR, 4, 20, 1, "linear, clamped near and far"},
    };
    constexpr std::uint32_t kColor = 0xFFF0E0D0u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The vertex mode is set too: the table mode wins.
        setFog(D3DFOG_LINEAR, c.mode, c.start, c.end, c.density);
        drawFloor(kColor);
        for (unsigned y : {255u, 262u, 280u, 320u, 355u}) {
            const double w = -1.0 / ndcY(y);
            const double f = expectedFactor(c.mode, c.start, c.end, c.density, w);
            expectPixel(200, y, expectedFogged(kColor, kFogColor, f));
        }
    }
}

// Without perspective (w stays 1) per-pixel fog reads z / w: here the clip z of a quad that runs
// from 0 at the left edge to 1 at the right.
TEST_F(FogTest, TableFogWithoutPerspectiveReadsZ) {
    const D3DMATRIX flat = identity();
    device->SetTransform(D3DTS_PROJECTION, &flat);
    setFog(D3DFOG_NONE, D3DFOG_LINEAR, 0.25f, 0.75f, 1.0f);
    constexpr DWORD kColor = 0xFFFFFFFFu;
    const LayerVertex quad[4] = {
        {-1, -1, 0, kColor, 0, 1},
        {-1, 1, 0, kColor, 0, 0},
        {1, 1, 1, kColor, 1, 0},
        {1, -1, 1, kColor, 1, 1},
    };
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LayerVertex)), D3D_OK);
    for (unsigned x : {40u, 160u, 250u, 320u, 400u, 470u, 600u}) {
        const double z = (ndcX(x) + 1.0) / 2.0;
        expectPixel(
            x, 240,
            expectedFogged(kColor, kFogColor, expectedFactor(D3DFOG_LINEAR, 0.25, 0.75, 1.0, z)));
    }
}

// Fog applies to the colour leaving the texture stages (a texture modulated by the diffuse
// colour) and keeps its alpha, which the blender then uses against the background.
TEST_F(FogTest, FogMixesAfterTheStagesAndBeforeBlending) {
    constexpr std::uint32_t kTexel = 0x80FF8040u;
    constexpr std::uint32_t kDiffuse = 0xFF80FFFFu;
    IDirect3DTexture9* texture =
        makeTexture(4, 4, [](unsigned, unsigned, DWORD) { return kTexel; });
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    constexpr std::uint32_t kBehind = 0xFF00FF00u;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBehind, 1.0f, 0);
    setFog(D3DFOG_EXP, D3DFOG_NONE, 0.0f, 1.0f, 0.1f);
    drawSquare(5.0f, 2.5f, kDiffuse);

    // Stage output: red 255 · 128 / 255, green 128 · 255 / 255, blue 64; alpha 128.
    const std::uint32_t staged = 0x80808040u;
    const std::uint32_t fogged = expectedFogged(staged, kFogColor, std::exp(-0.5));
    const double alpha = 128.0 / 255.0;
    std::uint32_t expected = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double c = channel(fogged, shift) * alpha + channel(kBehind, shift) * (1.0 - alpha);
        expected |= std::uint32_t(std::lround(c)) << shift;
    }
    expectPixel(320, 240, expected);
}

// Fog is off unless enabled, and with both modes NONE there is no fog factor to use.
TEST_F(FogTest, NoFogWithoutEnableOrMode) {
    struct Case {
        BOOL enable;
        DWORD vertexMode, tableMode;
        const char* what;
    };
    const Case cases[] = {
        {FALSE, D3DFOG_LINEAR, D3DFOG_NONE, "vertex mode but fog disabled"},
        {FALSE, D3DFOG_NONE, D3DFOG_EXP, "table mode but fog disabled"},
        {TRUE, D3DFOG_NONE, D3DFOG_NONE, "enabled without a mode"},
    };
    constexpr std::uint32_t kColor = 0xFF40C020u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->SetRenderState(D3DRS_FOGENABLE, c.enable);
        setFog(c.vertexMode, c.tableMode, 0.0f, 1.0f, 1.0f);
        drawSquare(30.0f, 15.0f, kColor); // far past the end: full fog if any
        EXPECT_EQ(hex(pixel(320, 240)), hex(kColor));
    }
}

} // namespace
} // namespace d3d9test
