// Indexed triangle lists in the mesh vertex format: coverage, the depth buffer, culling, lighting
// without lights, state blocks, the environment-map stage, near-plane clipping and bad input.
#include "DeviceFixture.h"

#include <cmath>
#include <limits>

namespace d3d9test {
namespace {

using platform::d3d9::ColorBuffer;
using platform::d3d9::readColorBuffer;

// Draws small triangle lists through the device and compares pixels read back, return codes and
// state values with results worked out by hand. MeshTest opens a scene on a cleared target before
// a test body runs, and drawIndexed turns vectors of vertices and indices into bound buffers that
// the fixture keeps until TearDown. Apart from the tests that set a projection, positions go
// through identity transforms, so a vertex is given directly in clip space and vertexAt converts
// from screen pixels. The parameterized suites reuse the fixture with one row of states and an
// expected colour per case. A test changes just the states it needs, so the rest of its result
// rests on the device's defaults, which the last test pins down.
constexpr DWORD kMeshFvf = 0x152;
constexpr std::uint32_t kBackground = 0xFF000000u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// Inverse of the viewport transform, so tests can name pixels: with a width of 640, 0 gives -1,
// 320 gives 0 and 100 gives 100 / 320 - 1 = -0.6875. Values off the screen are allowed and land
// outside -1..1.
float clipX(float screenX) {
    return screenX / (kWidth / 2.0f) - 1.0f;
}
// The sign is flipped against clipX because screen y grows downwards and clip y upwards: row 0
// becomes 1 and row kHeight becomes -1.
float clipY(float screenY) {
    return 1.0f - screenY / (kHeight / 2.0f);
}

// Valid as a screen position while world, view and projection are identity: w is then 1 and z is
// the depth itself. The normal (0, 0, -1) faces the viewer and both texture coordinates are 0.
MeshVertex vertexAt(float screenX, float screenY, float z, DWORD diffuse) {
    return {clipX(screenX), clipY(screenY), z, 0, 0, -1, diffuse, 0, 0};
}

// Fixture with a scene already open and the mesh format set. It owns the buffers drawIndexed
// creates, so they outlive the draw and a test may go on drawing from the last pair.
class MeshTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the lines below could use a device that was never made.
        if (HasFatalFailure()) {
            return;
        }
        // Depth starts at the far plane, 1.0, so a first draw at a smaller z passes the default
        // LESSEQUAL test.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                      kBackground, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // Position, normal, diffuse colour and one set of texture coordinates, in the order of
        // MeshVertex's initializers.
        device->SetFVF(kMeshFvf);
    }

    void TearDown() override {
        // Null when set-up failed, since the test framework still runs TearDown then, or when a
        // test has released the device itself and cleared the pointer.
        if (device != nullptr) {
            device->EndScene();
            // Buffers and textures are unbound first, so the device no longer refers to them when
            // the references below are given up.
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
            for (DWORD stage = 0; stage < 8; ++stage) {
                device->SetTexture(stage, nullptr);
            }
        }
        // Outside the device check, so the fixture's references are dropped even when the device
        // is already gone.
        for (IDirect3DVertexBuffer9* buffer : vertexBuffers) {
            buffer->Release();
        }
        for (IDirect3DIndexBuffer9* buffer : indexBuffers) {
            buffer->Release();
        }
        DeviceTest::TearDown();
    }

    // Vertex colours straight through, as an unlit mesh.
    void unlit() {
        // Stage 0 multiplies by the texture by default; selecting the diffuse argument for colour
        // and alpha makes the pixel equal the vertex colour exactly, which lets tests compare for
        // equality.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    // Puts the vertices and indices into managed buffers, binds them and draws the list.
    HRESULT drawIndexed(const std::vector<MeshVertex>& vertices,
                        const std::vector<std::uint16_t>& indices, INT base = 0) {
        // EXPECT is used because a fatal ASSERT can't return from a function with a result; the
        // null check below stops the draw instead.
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(UINT(vertices.size() * sizeof(MeshVertex)), 0,
                                             kMeshFvf, D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        IDirect3DIndexBuffer9* ib = nullptr;
        EXPECT_EQ(device->CreateIndexBuffer(UINT(indices.size() * 2), 0, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &ib, nullptr),
                  D3D_OK);
        if (vb == nullptr || ib == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        // From here the fixture holds the references and TearDown releases them, also when the
        // draw is refused.
        vertexBuffers.push_back(vb);
        indexBuffers.push_back(ib);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(MeshVertex));
        vb->Unlock();
        ib->Lock(0, 0, &data, 0);
        std::memcpy(data, indices.data(), indices.size() * 2);
        ib->Unlock();
        device->SetStreamSource(0, vb, 0, sizeof(MeshVertex));
        device->SetIndices(ib);
        // The vertex range declared is the whole buffer, and `base` is added to each index before
        // the fetch, so tests can push an otherwise valid index out of range. The division drops
        // indices that don't fill a triangle.
        return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, UINT(vertices.size()), 0,
                                            UINT(indices.size() / 3));
    }

    // One large triangle covering the screen's centre, all corners at depth z.
    HRESULT drawBigTriangle(float z, DWORD diffuse) {
        // The corners run clockwise on the screen, so the default culling keeps the triangle. They
        // lie outside the screen, which keeps the tested centre pixel far from an edge.
        return drawIndexed({vertexAt(-200, -200, z, diffuse), vertexAt(1400, 240, z, diffuse),
                            vertexAt(-200, 900, z, diffuse)},
                           {0, 1, 2});
    }

    // One entry for each drawIndexed call that created both buffers; the last is the pair still
    // bound.
    std::vector<IDirect3DVertexBuffer9*> vertexBuffers;
    std::vector<IDirect3DIndexBuffer9*> indexBuffers;
};

// Pixel centres on the top and left edges belong to the triangle, those on the long edge
// (a right edge) do not: exactly the pixels with x >= 100, y >= 100 and x + y < 400.
TEST_F(MeshTest, TriangleCoversThePixelsOfTheFillRule) {
    // White at every corner leaves no interpolated shade, so a pixel is either exactly 0xFFFFFFFF
    // or not covered.
    unlit();
    ASSERT_EQ(
        drawIndexed({vertexAt(100, 100, 0.5f, 0xFFFFFFFFu), vertexAt(300, 100, 0.5f, 0xFFFFFFFFu),
                     vertexAt(100, 300, 0.5f, 0xFFFFFFFFu)},
                    {0, 1, 2}),
        D3D_OK);
    const ColorBuffer frame = readColorBuffer(device);
    std::size_t wrong = 0;
    std::size_t covered = 0;
    std::string first;
    for (int y = 0; y < int(kHeight); ++y) {
        for (int x = 0; x < int(kWidth); ++x) {
            const bool inside = x >= 100 && y >= 100 && x + y < 400;
            const bool drawn = frame.at(x, y) == 0xFFFFFFFFu;
            covered += drawn;
            // The increment runs just for a mismatch, so `first` keeps the first wrong pixel in
            // row order and a broken fill rule gives one message rather than thousands.
            if (inside != drawn && wrong++ == 0) {
                first = std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "first wrong pixel " << first;
    // Row y holds x from 100 to 399 - y, that is 300 - y pixels: 200 in row 100 down to 1 in row
    // 299, and 200 × 201 / 2 = 20100. The total guards against the loop comparing nothing.
    EXPECT_EQ(covered, 20100u);
}

// One combination of depth states and the colour left at the centre after the red triangle and
// then the green one.
struct DepthCase {
    DWORD zenable, zfunc, zwrite;
    std::uint32_t expected;
    const char* what;
};

// Found by the test framework through argument-dependent lookup, so a failure shows the
// description instead of the raw bytes of the struct.
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.what;
}

class DepthTest : public MeshTest, public ::testing::WithParamInterface<DepthCase> {};

// A near red triangle (z 0.2) drawn before a far green one (z 0.8).
TEST_P(DepthTest, DepthTestDecidesWhichTriangleShows) {
    const DepthCase& c = GetParam();
    unlit();
    device->SetRenderState(D3DRS_ZENABLE, c.zenable);
    device->SetRenderState(D3DRS_ZFUNC, c.zfunc);
    device->SetRenderState(D3DRS_ZWRITEENABLE, c.zwrite);
    // Red comes first, so drawing order and depth order disagree: green on top means the depth
    // test did not hold it back.
    ASSERT_EQ(drawBigTriangle(0.2f, kRed), D3D_OK);
    ASSERT_EQ(drawBigTriangle(0.8f, kGreen), D3D_OK);
    EXPECT_EQ(hex(pixel(320, 240)), hex(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DepthTest,
    ::testing::Values(DepthCase{D3DZB_TRUE, D3DCMP_LESSEQUAL, TRUE, kRed, "nearer wins"},
                      DepthCase{D3DZB_FALSE, D3DCMP_LESSEQUAL, TRUE, kGreen, "later wins"},
                      DepthCase{D3DZB_TRUE, D3DCMP_LESSEQUAL, FALSE, kGreen, "no depth writes"},
                      DepthCase{D3DZB_TRUE, D3DCMP_GREATER, TRUE, kBackground,
                                "greater than the cleared 1.0 never passes"},
                      DepthCase{D3DZB_TRUE, D3DCMP_ALWAYS, TRUE, kGreen, "always"},
                      DepthCase{D3DZB_TRUE, D3DCMP_NEVER, TRUE, kBackground, "never"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The expected colour follows from clearedZ alone: green at 0.8 shows when 0.8 <= clearedZ,
// whatever depth was there before.
struct DepthClearCase {
    bool drawnBefore; // depths written since the full clear, or that clear still to be applied
    float clearedZ;
    std::uint32_t expected;
    const char* what;
};

void PrintTo(const DepthClearCase& c, std::ostream* os) {
    *os << c.what;
}

class DepthClearTest : public MeshTest, public ::testing::WithParamInterface<DepthClearCase> {};

// A full clear to z 0.1, maybe a red triangle at z 0.2 written over it, then a clear of depth
// alone (the stencil is kept) and a green triangle at z 0.8 tested against what it left.
TEST_P(DepthClearTest, DepthOnlyClearReplacesEveryDepth) {
    const DepthClearCase& c = GetParam();
    unlit();
    // 0.1 is nearer than both triangles. Were this depth to survive the second clear, green would
    // fail against it and the cases expecting green would catch that.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBackground,
                  0.1f, 0);
    if (c.drawnBefore) {
        // Red at 0.2 lies behind the cleared 0.1, so it needs ALWAYS to pass and write its depth.
        // LESSEQUAL must be back before green is drawn, or green would pass in every case with
        // drawnBefore set.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        ASSERT_EQ(drawBigTriangle(0.2f, kRed), D3D_OK);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
    // The stencil flag is left out, so this is not a full clear of the depth-stencil surface. The
    // colour target is cleared as well, which makes a rejected green show the background rather
    // than the earlier red.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, c.clearedZ, 0);
    ASSERT_EQ(drawBigTriangle(0.8f, kGreen), D3D_OK);
    EXPECT_EQ(hex(pixel(320, 240)), hex(c.expected));
}

// Green is at 0.8: against 1.0 it passes, against 0.5 it fails. Both outcomes are tried with and
// without a draw between the two clears.
INSTANTIATE_TEST_SUITE_P(
    Clears, DepthClearTest,
    ::testing::Values(
        DepthClearCase{false, 1.0f, kGreen, "over a pending full clear, to the far plane"},
        DepthClearCase{false, 0.5f, kBackground, "over a pending full clear, nearer than green"},
        DepthClearCase{true, 1.0f, kGreen, "over written depths, to the far plane"},
        DepthClearCase{true, 0.5f, kBackground, "over written depths, nearer than green"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// With a perspective projection the w-buffer orders by distance as the z-buffer does.
TEST_F(MeshTest, WBufferKeepsTheNearerTriangle) {
    unlit();
    D3DMATRIX projection{};
    projection.m[0][0] = 1.0f;
    projection.m[1][1] = 1.0f;
    // The product is 1/99, so with the next line the depth after the divide is (z - 1) / (99 z):
    // about 0.0051 at z = 2, 0.0081 at 5 and 0.0099 at 50. It grows with z, so z and w put the
    // triangles in the same order.
    projection.m[2][2] = 1.0f / 99.0f * 100.0f / 100.0f; // z from 1 to 100 maps into 0..1
    projection.m[3][2] = -1.0f / 99.0f;
    // Copies camera-space z into w, the value a w-buffer compares.
    projection.m[2][3] = 1.0f;
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW);
    // x and y grow with z, so the perspective divide puts the corners at (-2, -2), (0, 2) and (2,
    // -2) for every distance. The triangles cover the same pixels and differ in depth alone.
    const auto triangle = [&](float z, DWORD colour) {
        return drawIndexed({{-2 * z, -2 * z, z, 0, 0, -1, colour, 0, 0},
                            {0, 2 * z, z, 0, 0, -1, colour, 0, 0},
                            {2 * z, -2 * z, z, 0, 0, -1, colour, 0, 0}},
                           {0, 1, 2});
    };
    // The far green triangle must stay hidden behind red at 5; the last one, at 2, must replace
    // it. The second half shows that later draws aren't simply being dropped.
    ASSERT_EQ(triangle(5.0f, kRed), D3D_OK);
    ASSERT_EQ(triangle(50.0f, kGreen), D3D_OK);
    EXPECT_EQ(hex(pixel(320, 240)), hex(kRed));
    ASSERT_EQ(triangle(2.0f, kGreen), D3D_OK);
    EXPECT_EQ(hex(pixel(320, 240)), hex(kGreen));
}

// Counter-clockwise and clockwise as seen on the screen (y down).
TEST_F(MeshTest, CullModesDropTrianglesByScreenWinding) {
    unlit();
    // Top left, top right, bottom left, which is clockwise with y down. Indices {0, 2, 1} reverse
    // the winding without moving a corner.
    const std::vector<MeshVertex> clockwise = {vertexAt(100, 100, 0.5f, kRed),
                                               vertexAt(300, 100, 0.5f, kRed),
                                               vertexAt(100, 300, 0.5f, kRed)};
    struct Case {
        DWORD cull;
        bool clockwiseDrawn, counterClockwiseDrawn;
        const char* what;
    };
    const Case cases[] = {
        {D3DCULL_CCW, true, false, "ccw (the default)"},
        {D3DCULL_CW, false, true, "cw"},
        {D3DCULL_NONE, true, true, "none"},
    };
    // Read before the loop changes the state.
    DWORD defaultCull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &defaultCull);
    EXPECT_EQ(defaultCull, DWORD(D3DCULL_CCW));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        // Colour alone is cleared, so depth 0.5 from an earlier draw remains. The later triangles
        // lie at exactly 0.5 and pass because the default comparison is LESSEQUAL; a strict LESS
        // would reject them.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        ASSERT_EQ(drawIndexed(clockwise, {0, 1, 2}), D3D_OK);
        // Pixel (150, 150) is inside the triangle, as 150 + 150 < 400.
        EXPECT_EQ(pixel(150, 150) == kRed, c.clockwiseDrawn);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        ASSERT_EQ(drawIndexed(clockwise, {0, 2, 1}), D3D_OK);
        EXPECT_EQ(pixel(150, 150) == kRed, c.counterClockwiseDrawn);
    }
}

D3DCOLORVALUE rgba(float r, float g, float b, float a) {
    return {r, g, b, a};
}

// One lighting set-up, with the colour expected for a draw with a fixed vertex colour. The two
// source fields choose between the material and the vertex colour, and colorVertex FALSE overrides
// them in favour of the material.
struct LightingCase {
    D3DMATERIAL9 material;
    DWORD ambient;          // D3DRS_AMBIENT
    DWORD ambientSource;    // D3DRS_AMBIENTMATERIALSOURCE
    DWORD diffuseSource;    // D3DRS_DIFFUSEMATERIALSOURCE
    DWORD colorVertex;      // D3DRS_COLORVERTEX
    std::uint32_t expected; // vertex diffuse 0x8000FF00
    const char* what;
};

void PrintTo(const LightingCase& c, std::ostream* os) {
    *os << c.what;
}

class LightingTest : public MeshTest, public ::testing::WithParamInterface<LightingCase> {};

// No lights: colour = emissive + ambient × global ambient; alpha from the diffuse source.
TEST_P(LightingTest, ColourIsEmissivePlusAmbientTimesGlobalAmbient) {
    const LightingCase& c = GetParam();
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE); // adds nothing without lights
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, c.ambient);
    device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, c.ambientSource);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuseSource);
    device->SetRenderState(D3DRS_COLORVERTEX, c.colorVertex);
    // Alpha comes from the texture argument by default, so it is pointed at the lit diffuse
    // colour. The colour operation keeps its default MODULATE with no texture bound, and the
    // expected values count on that leaving the lit colour unchanged.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->SetMaterial(&c.material), D3D_OK);
    D3DMATERIAL9 back{};
    ASSERT_EQ(device->GetMaterial(&back), D3D_OK);
    // Comparing bytes works because the struct consists of floats with no padding; the material
    // must come back bit for bit.
    EXPECT_EQ(std::memcmp(&back, &c.material, sizeof back), 0);
    ASSERT_EQ(drawBigTriangle(0.5f, 0x8000FF00u), D3D_OK);
    const std::uint32_t found = pixel(320, 240);
    // Half intensity is 0.5 × 255 = 127.5, which may become 127 or 128, hence the comparison with
    // `near` rather than equality.
    EXPECT_TRUE(near(found, c.expected, 1)) << hex(found) << " instead of " << hex(c.expected);
}

// Specular is white with a power of 8 on purpose: the test switches specular on, so a highlight
// added without a light would change the result.
D3DMATERIAL9 material(D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient, D3DCOLORVALUE emissive) {
    D3DMATERIAL9 m{};
    m.Diffuse = diffuse;
    m.Ambient = ambient;
    m.Emissive = emissive;
    m.Specular = rgba(1, 1, 1, 1);
    m.Power = 8;
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LightingTest,
    ::testing::Values(
        LightingCase{material(rgba(1, 1, 1, 1), rgba(0, 0, 0, 0), rgba(0.5f, 0, 0, 0)), 0,
                     D3DMCS_MATERIAL, D3DMCS_MATERIAL, TRUE, 0xFF800000u,
                     "emissive half red, opaque material diffuse"},
        LightingCase{material(rgba(1, 1, 1, 0.25f), rgba(1, 0.5f, 0, 1), rgba(0, 0, 0, 0)),
                     0xFF808080u, D3DMCS_MATERIAL, D3DMCS_MATERIAL, TRUE, 0x40804000u,
                     "material ambient times global ambient, material alpha"},
        LightingCase{material(rgba(1, 1, 1, 1), rgba(0, 0, 0, 0), rgba(0, 0, 0.25f, 0)),
                     0xFF808080u, D3DMCS_COLOR1, D3DMCS_COLOR1, TRUE, 0x80008040u,
                     "vertex colour as ambient and diffuse source"},
        LightingCase{material(rgba(1, 1, 1, 1), rgba(0, 0, 0, 0), rgba(0, 0, 0.25f, 0)),
                     0xFF808080u, D3DMCS_COLOR1, D3DMCS_COLOR1, FALSE, 0xFF000040u,
                     "colour vertex off uses the material"},
        LightingCase{material(rgba(1, 1, 1, 1), rgba(1, 1, 1, 1), rgba(1, 1, 1, 0)), 0xFFFFFFFFu,
                     D3DMCS_MATERIAL, D3DMCS_MATERIAL, TRUE, 0xFFFFFFFFu, "sums saturate"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(MeshTest, EmissiveHalfRedWithoutLightsIs127Or128) {
    D3DMATERIAL9 m{};
    m.Emissive = rgba(0.5f, 0, 0, 0);
    m.Diffuse = rgba(1, 1, 1, 1);
    device->SetMaterial(&m);
    // Disabling stage 0 ends the texture cascade, so the lit colour reaches the target unblended.
    // Lighting is on and global ambient is 0 by default, which leaves the emissive term.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    ASSERT_EQ(drawBigTriangle(0.5f, 0xFFFFFFFFu), D3D_OK);
    const std::uint32_t found = pixel(320, 240);
    EXPECT_TRUE(channel(found, 16) == 127 || channel(found, 16) == 128) << hex(found);
    // Green and blue are the low 16 bits and must be exactly 0, with no rounding allowed.
    EXPECT_EQ(found & 0xFFFFu, 0u) << hex(found);
}

// Between BeginStateBlock and EndStateBlock nothing reaches the device; Apply sets exactly what
// was recorded.
TEST_F(MeshTest, StateBlocksRecordWithoutApplyingAndReplayTheRecordedSubset) {
    IDirect3DTexture9* texture =
        makeTexture(2, 2, [](unsigned, unsigned, DWORD) { return 0xFF336699u; });
    D3DMATERIAL9 m{};
    m.Emissive = rgba(0.5f, 0.5f, 0.5f, 0);
    D3DMATRIX shifted = identity();
    shifted.m[3][0] = 0.25f;

    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // The refused second call must leave the first recording open, since the calls below still
    // have to be recorded.
    EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTexture(0, texture);
    device->SetTransform(D3DTS_TEXTURE0, &shifted);
    device->SetMaterial(&m);
    IDirect3DStateBlock9* recorded = nullptr;
    ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
    ASSERT_NE(recorded, nullptr);
    // A non-null marker that is never dereferenced: it shows that a failing EndStateBlock writes
    // null instead of leaving the caller's pointer as it was.
    IDirect3DStateBlock9* none = reinterpret_cast<IDirect3DStateBlock9*>(1);
    EXPECT_EQ(device->EndStateBlock(&none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);

    // Reads each recorded state back and compares it with the recorded value or the default. It is
    // called once before Apply, where a recording call that leaked to the device would show, and
    // once after.
    auto expectState = [&](bool applied) {
        DWORD value = 0;
        device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, DWORD(applied ? D3DCULL_NONE : D3DCULL_CCW));
        device->GetRenderState(D3DRS_ZENABLE, &value);
        EXPECT_EQ(value, DWORD(applied ? D3DZB_FALSE : D3DZB_TRUE));
        device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
        EXPECT_EQ(value, DWORD(applied ? D3DTOP_ADD : D3DTOP_DISABLE));
        device->GetSamplerState(2, D3DSAMP_ADDRESSU, &value);
        EXPECT_EQ(value, DWORD(applied ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP));
        IDirect3DTexture9* bound = nullptr;
        device->GetTexture(0, &bound);
        EXPECT_EQ(bound, applied ? texture : nullptr);
        // GetTexture hands out a new reference, which has to be given back.
        if (bound != nullptr) {
            bound->Release();
        }
        D3DMATRIX matrix{};
        device->GetTransform(D3DTS_TEXTURE0, &matrix);
        EXPECT_EQ(matrix.m[3][0], applied ? 0.25f : 0.0f);
        D3DMATERIAL9 current{};
        device->GetMaterial(&current);
        EXPECT_EQ(current.Emissive.r, applied ? 0.5f : 0.0f);
    };
    expectState(false);

    // A state the block did not record keeps whatever the device has.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(recorded->Apply(), D3D_OK);
    expectState(true);
    // Starts at the opposite of the expected value, so a getter that wrote nothing would fail the
    // check.
    DWORD lighting = TRUE;
    device->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, DWORD(FALSE));
    // Apply has bound the texture to the device, so it is unbound before the block goes. Release
    // returning 0 shows that applying left no extra reference on the block.
    device->SetTexture(0, nullptr);
    EXPECT_EQ(recorded->Release(), 0u);
}

// The block keeps its textures alive, and a block released after its device is harmless.
TEST_F(MeshTest, StateBlockOutlivesItsTexturesOwnersAndItsDevice) {
    // Created directly so that the test holds the reference and can count what the block adds.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    device->BeginStateBlock();
    device->SetTexture(1, texture);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
    // The recorded SetTexture bound nothing to the device, so once the test's reference is gone a
    // single one is left.
    EXPECT_EQ(texture->Release(), 1u); // the block's reference
    ASSERT_EQ(block->Apply(), D3D_OK);
    // Takes away the binding Apply made, leaving the block as the texture's last holder before the
    // device is released.
    device->SetTexture(1, nullptr);

    // Done here because TearDown skips it once `device` is null.
    device->EndScene();
    // A count of 0 shows that the living block holds no counted reference to the device.
    EXPECT_EQ(windowless->releaseDevice(), 0u);
    // Keeps TearDown from calling into the released device.
    device = nullptr;
    EXPECT_TRUE(FAILED(block->Apply()));
    EXPECT_EQ(block->Release(), 0u); // frees the texture too (ASan would see a leak)
}

// The reflection vector R = 2(E·N)N - E in camera space, E towards the eye, through the
// environment map matrix (u = Rx/2 + 1/2, v = Ry/2 + 1/2) into a 3×3 texture.
TEST_F(MeshTest, EnvironmentStageUsesTheCameraSpaceReflectionVector) {
    // Encodes the texel's position in its colour, x in red and y in green: (2, 1) is 0xFFC86400.
    // The same function fills the texture and gives the expected pixel, so a wrong colour names
    // the texel that was read.
    auto texel = [](unsigned x, unsigned y, DWORD) {
        return 0xFF000000u | (x * 100u) << 16 | (y * 100u) << 8;
    };
    IDirect3DTexture9* texture = makeTexture(3, 3, texel);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The tilted normals below have length √2, while the reflection formula needs unit length.
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    device->SetTexture(0, texture);
    // A reflection along +x gives u = 1, which wrapping would take back to column 0; clamping
    // keeps it in column 2.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Coordinates are generated from normal and position, so the zeros in the vertices aren't
    // used. COUNT2 below then sends them through the texture matrix and keeps u and v.
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX envMap{};
    envMap.m[0][0] = 0.5f;
    envMap.m[1][1] = 0.5f;
    envMap.m[2][2] = 1.0f;
    // The generated vector enters with a fourth component of 1, so row 3 adds the 1/2 that moves
    // -1..1 to 0..1.
    envMap.m[3][0] = 0.5f;
    envMap.m[3][1] = 0.5f;
    envMap.m[3][3] = 1.0f;
    device->SetTransform(D3DTS_TEXTURE0, &envMap);
    // A narrow perspective view of a small triangle far down the z axis: E is nearly (0, 0, -1).
    D3DMATRIX projection{};
    // At z = 100 the scale of 100 cancels the divide by w, so corners at ±1 reach the screen's
    // edges while the direction to the eye is only about 0.01 off the axis.
    projection.m[0][0] = 100.0f;
    projection.m[1][1] = 100.0f;
    projection.m[2][2] = 1.0f / 200.0f;
    projection.m[2][3] = 1.0f;
    device->SetTransform(D3DTS_PROJECTION, &projection);

    struct Case {
        float nx, ny, nz;
        unsigned tx, ty; // the texel expected
        const char* what;
    };
    // Second case: N = (0.707, 0, -0.707) and E = (0, 0, -1) give E·N = 0.707 and R = (1, 0, -1) -
    // (0, 0, -1) = (1, 0, 0), so u = 1, v = 0.5 and texel (2, 1). In a 3×3 texture 0.5 is the
    // middle of the centre texel, so the slight slant of E can't change the column or row.
    const Case cases[] = {
        {0, 0, -1, 1, 1, "facing the eye reflects straight back: the centre"},
        {1, 0, -1, 2, 1, "tilted right reflects to +x: right column"},
        {-1, 0, -1, 0, 1, "tilted left: left column"},
        {0, 1, -1, 1, 2, "tilted up reflects to +y: v grows, bottom row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DWORD white = 0xFFFFFFFFu;
        ASSERT_EQ(drawIndexed({{-1, -1, 100, c.nx, c.ny, c.nz, white, 0, 0},
                               {0, 1, 100, c.nx, c.ny, c.nz, white, 0, 0},
                               {1, -1, 100, c.nx, c.ny, c.nz, white, 0, 0}},
                              {0, 1, 2}),
                  D3D_OK);
        EXPECT_EQ(hex(pixel(320, 250)), hex(texel(c.tx, c.ty, 0)));
    }
}

// Identity transforms, z running from -1 at the left edge to 1 at the right: the part with
// clip z < 0 is cut away at the screen's centre line.
TEST_F(MeshTest, NearPlaneClipsTheTriangleWhereZIsNegative) {
    unlit();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Two triangles sharing the diagonal 0-2 form a rectangle over the whole screen. In it z
    // equals x, so z = 0 falls on clip x = 0, which is column 320.
    ASSERT_EQ(drawIndexed({{-1, -1, -1, 0, 0, -1, kRed, 0, 0},
                           {-1, 1, -1, 0, 0, -1, kRed, 0, 0},
                           {1, 1, 1, 0, 0, -1, kRed, 0, 0},
                           {1, -1, 1, 0, 0, -1, kRed, 0, 0}},
                          {0, 1, 2, 0, 2, 3}),
              D3D_OK);
    const ColorBuffer frame = readColorBuffer(device);
    // Top, middle and bottom rows, so both triangles are cut. Columns 318 and 322 keep two pixels
    // away from the cut, where rounding might decide.
    for (unsigned y : {0u, 240u, 479u}) {
        EXPECT_EQ(hex(frame.at(10, y)), hex(kBackground));
        EXPECT_EQ(hex(frame.at(318, y)), hex(kBackground));
        EXPECT_EQ(hex(frame.at(322, y)), hex(kRed));
        EXPECT_EQ(hex(frame.at(639, y)), hex(kRed));
    }
}

// Vertices behind the eye, at w = 0 or non-finite draw nothing (or only their visible part) and
// never crash.
TEST_F(MeshTest, DegenerateAndNonFiniteVerticesAreHarmless) {
    unlit();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATRIX projection{};
    projection.m[0][0] = 1.0f;
    projection.m[1][1] = 1.0f;
    projection.m[2][2] = 0.5f;
    projection.m[2][3] = 1.0f; // w = z
    device->SetTransform(D3DTS_PROJECTION, &projection);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<MeshVertex> vertices;
        const char* what;
    };
    // Each row breaks a different step: a negative w, a division by zero, comparisons that NaN
    // makes false, and values too large for integer pixel coordinates.
    const Case cases[] = {
        {{{-1, -1, -2, 0, 0, -1, kRed, 0, 0},
          {0, 1, -2, 0, 0, -1, kRed, 0, 0},
          {1, -1, -2, 0, 0, -1, kRed, 0, 0}},
         "behind the eye"},
        {{{-1, -1, 0, 0, 0, -1, kRed, 0, 0},
          {0, 1, 0, 0, 0, -1, kRed, 0, 0},
          {1, -1, 0, 0, 0, -1, kRed, 0, 0}},
         "at w = 0"},
        {{{nan, -1, 1, 0, 0, -1, kRed, 0, 0},
          {0, 1, 1, 0, 0, -1, kRed, 0, 0},
          {1, -1, 1, 0, 0, -1, kRed, 0, 0}},
         "NaN"},
        {{{-inf, -1, 1, 0, 0, -1, kRed, 0, 0},
          {0, inf, 1, 0, 0, -1, kRed, 0, 0},
          {1, -1, 1, 0, 0, -1, kRed, 0, 0}},
         "infinite"},
        {{{-1e30f, -1, 1, 0, 0, -1, kRed, 0, 0},
          {0, 1e30f, 1, 0, 0, -1, kRed, 0, 0},
          {1, -1, 1, 0, 0, -1, kRed, 0, 0}},
         "huge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The return code is what is checked: such vertices are valid input to the call, unlike
        // indices outside the buffer.
        EXPECT_EQ(drawIndexed(c.vertices, {0, 1, 2}), D3D_OK);
    }
    // One corner behind the eye: the part in front is still drawn.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    ASSERT_EQ(drawIndexed({{-1, -1, 1, 0, 0, -1, kGreen, 0, 0},
                           {-1, 1, 1, 0, 0, -1, kGreen, 0, 0},
                           {5, 0, -1, 0, 0, -1, kGreen, 0, 0}},
                          {0, 1, 2}),
              D3D_OK);
    // Along y = 0 the shape runs from (-1, 0, 1) towards (5, 0, -1). At this pixel x/w is about
    // -0.984, reached a small step from the left edge where w is still about 0.99, so it belongs
    // to the visible part.
    EXPECT_EQ(hex(pixel(5, 240)), hex(kGreen));
}

TEST_F(MeshTest, DrawsThatWouldReadOutsideTheirBuffersDrawNothing) {
    unlit();
    const std::vector<MeshVertex> vertices = {vertexAt(100, 100, 0.5f, kRed),
                                              vertexAt(300, 100, 0.5f, kRed),
                                              vertexAt(100, 300, 0.5f, kRed)};
    // With three vertices, index 3 is one past the end. In the next two calls valid indices go
    // wrong through the base: 2 + 1 = 3 and 0 - 1 = -1.
    EXPECT_EQ(drawIndexed(vertices, {0, 1, 3}), D3DERR_INVALIDCALL);
    EXPECT_EQ(drawIndexed(vertices, {0, 1, 2}, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(drawIndexed(vertices, {0, 1, 2}, -1), D3DERR_INVALIDCALL);
    // The triangle would cover this pixel, so the background shows that nothing was drawn before
    // the error was returned.
    EXPECT_EQ(hex(pixel(150, 150)), hex(kBackground));
    // More primitives than the index buffer holds.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2), D3DERR_INVALIDCALL);
    // The start plus three indices wraps to 2 in 32 bits, which would look like a range inside the
    // buffer, so the check must not overflow.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0xFFFFFFFFu, 1),
              D3DERR_INVALIDCALL);
    // A stride shorter than the vertex format.
    device->SetStreamSource(0, vertexBuffers.back(), 0, 12);
    // 12 bytes hold the position alone, while the format also needs normal, colour and texture
    // coordinates, 36 bytes in all.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    // The index buffer stays bound, so this tries a missing vertex stream by itself.
    device->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(hex(pixel(150, 150)), hex(kBackground));
    // The same draw with valid indices works.
    EXPECT_EQ(drawIndexed(vertices, {0, 1, 2}), D3D_OK);
    // Shows that the refused draws left the device usable and that the background seen above came
    // from the refusals, not from a triangle that could never appear.
    EXPECT_EQ(hex(pixel(150, 150)), hex(kRed));
}

// Direct3D 9's defaults for every state the demo sets.
TEST_F(MeshTest, StatesStartAtDirect3D9Defaults) {
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Render states are DWORDs, so the floating-point fog values are compared by their bit
    // patterns.
    const Case renderStates[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_AMBIENT, 0},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
        {D3DRS_NORMALIZENORMALS, FALSE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_FOGSTART, 0x00000000u}, // 0.0f
        {D3DRS_FOGEND, 0x3F800000u},   // 1.0f
        {D3DRS_FOGDENSITY, 0x3F800000u},
        {D3DRS_RANGEFOGENABLE, FALSE},
    };
    for (const Case& c : renderStates) {
        // The filler differs from every default listed, so a getter that succeeds without writing
        // fails the comparison.
        DWORD value = 0xDEADBEEFu;
        ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value) << "render state " << c.state;
    }
    for (DWORD stage = 0; stage < 8; ++stage) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        DWORD value = 0;
        device->GetTextureStageState(stage, D3DTSS_COLOROP, &value);
        // Stage 0 alone is active at the start; the first disabled stage ends the cascade, so a
        // test using stage 0 needs no clean-up of the later ones.
        EXPECT_EQ(value, DWORD(stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE));
        device->GetTextureStageState(stage, D3DTSS_ALPHAOP, &value);
        EXPECT_EQ(value, DWORD(stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE));
        device->GetTextureStageState(stage, D3DTSS_COLORARG1, &value);
        EXPECT_EQ(value, D3DTA_TEXTURE);
        device->GetTextureStageState(stage, D3DTSS_COLORARG2, &value);
        EXPECT_EQ(value, D3DTA_CURRENT);
        device->GetTextureStageState(stage, D3DTSS_ALPHAARG1, &value);
        EXPECT_EQ(value, D3DTA_TEXTURE);
        device->GetTextureStageState(stage, D3DTSS_ALPHAARG2, &value);
        EXPECT_EQ(value, D3DTA_CURRENT);
        device->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &value);
        // Each stage starts with the coordinate set of its own number.
        EXPECT_EQ(value, stage);
        device->GetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, &value);
        EXPECT_EQ(value, DWORD(D3DTTFF_DISABLE));
        device->GetSamplerState(stage, D3DSAMP_ADDRESSU, &value);
        EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
        device->GetSamplerState(stage, D3DSAMP_ADDRESSV, &value);
        EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
        device->GetSamplerState(stage, D3DSAMP_MAGFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
        device->GetSamplerState(stage, D3DSAMP_MINFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
        device->GetSamplerState(stage, D3DSAMP_MIPFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_NONE));
    }
    EXPECT_EQ(device->SetRenderState(D3DRS_COUNT, 0), D3DERR_INVALIDCALL);
    // Valid stages and samplers are 0 to 7, as looped over above, so 8 is the first that must be
    // refused.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(8, D3DSAMP_ADDRESSU, 0), D3DERR_INVALIDCALL);
}

} // namespace
} // namespace d3d9test
