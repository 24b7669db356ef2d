// The image layer's calls on a recording device: the buffer it creates, the quad it submits for
// both draws (corners, texture coordinates, the banner's strip), the states and transforms.
#include "app/ImageLayer.h"
#include "engine/resources/GlobalDevice.h"
#include "tests/support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// A texture that only knows its size.
class SizedTexture : public IDirect3DTexture9 {
public:
    SizedTexture(UINT width, UINT height) : width(width), height(height) {}
    virtual ~SizedTexture() = default;
    // The object is a member of the fixture, so the reference count is a dummy and a Release never
    // deletes it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    DWORD GetLevelCount() override { return 1; }
    // Whichever level is asked for, the answer is the full size; the layer's texel offsets are
    // derived from it.
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC* description) override {
        *description = D3DSURFACE_DESC{};
        description->Format = D3DFMT_A8R8G8B8;
        description->Width = width;
        description->Height = height;
        return D3D_OK;
    }
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override {
        // There are no pixels behind this texture, so any attempt to lock it is refused.
        return D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(UINT) override { return D3D_OK; }
    UINT width;
    UINT height;
};

class ImageLayerCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The layer reaches the device through the global pointer, so it must be set before a
        // layer is built. Layers are locals of the tests and are gone before TearDown clears it.
        g_device = &device;
        texture.d3dTexture = &sizedTexture;
    }
    void TearDown() override {
        texture.d3dTexture = nullptr; // not ours to release
        g_device = nullptr;
    }
    enginetest::RecordingDevice device;
    SizedTexture sizedTexture{640, 480};
    engine::Texture texture;
};

struct Corner {
    float x, y, u, v;
};

// Corners are compared in the order of the buffer, which is also the order of cornerOffsets and of
// the triangle fan. The array reference makes the compiler insist on exactly four.
void expectQuad(const std::vector<test_support::LayerVertex>& vertices,
                const Corner (&expected)[4]) {
    // A failed ASSERT leaves only this function, but that is enough to keep the loop from reading
    // past a short vector.
    ASSERT_EQ(vertices.size(), 4u);
    const char* names[4] = {"bottom-left", "top-left", "top-right", "bottom-right"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_FLOAT_EQ(vertices[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(vertices[i].y, expected[i].y);
        EXPECT_EQ(vertices[i].z, 0.0f);
        // White with alpha 0: opacity does not travel in the vertices but in the texture factor.
        EXPECT_EQ(vertices[i].diffuse, 0x00FFFFFFu);
        EXPECT_FLOAT_EQ(vertices[i].u, expected[i].u);
        EXPECT_FLOAT_EQ(vertices[i].v, expected[i].v);
    }
}

TEST_F(ImageLayerCalls, ConstructorFillsTheRestingQuadWithHalfTexelOffsets) {
    ImageLayer layer(&texture, 0.75f);
    // Half a texel moves the samples onto texel centres, since Direct3D 9 puts pixel centres on
    // whole coordinates. For 640 texels it is 0.00078125, so u runs from there to 1.00078125.
    EXPECT_FLOAT_EQ(layer.texelOffsetU, 0.5f / 640.0f);
    EXPECT_FLOAT_EQ(layer.texelOffsetV, 0.5f / 480.0f);
    EXPECT_EQ(layer.x, 0.0f);
    EXPECT_EQ(layer.scaleX, 1.0f);
    ASSERT_EQ(device.calls.size(), 1u);
    // 96 bytes are 4 vertices of 24: three floats of position, a 4-byte colour and two floats of
    // texture coordinates. 322 is 0x142 in decimal.
    EXPECT_EQ(device.calls[0], "CreateVertexBuffer(96,0,322,1)"); // FVF 0x142, managed pool
    ASSERT_EQ(device.vertexBuffers.size(), 1u);
    std::vector<test_support::LayerVertex> resting(4);
    std::memcpy(resting.data(), device.vertexBuffers[0]->bytes.data(), 96);
    const float u = 0.5f / 640.0f;
    const float v = 0.5f / 480.0f;
    // Position y points up and v points down the image, so the bottom corners have the larger v.
    expectQuad(resting, {{-0.75f, -0.75f, u, v + 1},
                         {-0.75f, 0.75f, u, v},
                         {0.75f, 0.75f, u + 1, v},
                         {0.75f, -0.75f, u + 1, v + 1}});
}

TEST_F(ImageLayerCalls, LayerWithoutTextureHasZeroOffsetsAndBufferIsReleasedOnce) {
    {
        // Without a texture there is no size to divide by, so the offsets must be a plain 0, not
        // infinity or NaN.
        ImageLayer layer(nullptr, 1.0f);
        EXPECT_EQ(layer.texelOffsetU, 0.0f);
        EXPECT_EQ(layer.texelOffsetV, 0.0f);
    }
    ASSERT_EQ(device.vertexBuffers.size(), 1u);
    // The recording device keeps the buffer object after its last Release, so its counters can
    // still be read once the layer is gone.
    EXPECT_EQ(device.vertexBuffers[0]->releases, 1);
    EXPECT_EQ(device.vertexBuffers[0]->refs, 0u);
}

TEST_F(ImageLayerCalls, FailedBufferThrowsItsMessage) {
    device.vertexCreateResult = D3DERR_OUTOFVIDEOMEMORY;
    try {
        ImageLayer layer(&texture, 1.0f);
        FAIL() << "no exception";
    } catch (const std::string& error) {
        EXPECT_EQ(error, "failed to create vertex buffer");
    }
}

TEST_F(ImageLayerCalls, DrawPushesEachCornerAlongItsDiagonal) {
    ImageLayer layer(&texture, 1.0f);
    // An offset is added to the half-edge and the sum is used for both axes with the corner's
    // signs. Corner 2 has 1 - 0.3 = 0.7 and lands on (0.7, 0.7); corner 3 has 1 + 0.4 = 1.4 and
    // lands on (1.4, -1.4).
    layer.cornerOffsets[0] = 0.1f;
    layer.cornerOffsets[1] = 0.2f;
    layer.cornerOffsets[2] = -0.3f;
    layer.cornerOffsets[3] = 0.4f;
    layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f);
    EXPECT_EQ(device.drawnType, D3DPT_TRIANGLEFAN);
    // Four vertices in a fan make two triangles that share the diagonal from bottom-left to
    // top-right.
    EXPECT_EQ(device.drawnPrimitives, 2u);
    EXPECT_EQ(device.drawnStride, 24u);
    EXPECT_EQ(device.fvf, 0x142u);
    EXPECT_EQ(device.stream0, device.vertexBuffers[0].get());
    EXPECT_EQ(device.stream0Stride, 24u);
    EXPECT_EQ(device.textures[0], &sizedTexture);
    const float u = 0.5f / 640.0f;
    const float v = 0.5f / 480.0f;
    expectQuad(device.drawnVertices, {{-1.1f, -1.1f, u, v + 1},
                                      {-1.2f, 1.2f, u, v},
                                      {0.7f, 0.7f, u + 1, v},
                                      {1.4f, -1.4f, u + 1, v + 1}});
}

TEST_F(ImageLayerCalls, ScrollingStripIsSixteenQuadsWideAndSlides) {
    struct Case {
        const char* what;
        float scroll;
        float offset; // all four corners
        float left, right, half;
    };
    // The edges follow left = 32 * scroll - c, right = 32 * scroll + 32 + c and half = 1 + c, with
    // c the common offset. The screen is 2 units wide, so 32 units are sixteen screens. Scroll
    // -0.5 gives -16 to 16, and c = 0.25 at scroll 0 gives -0.25 to 32.25.
    const Case cases[] = {
        {"scroll 0: left edge on the centre line", 0.0f, 0.0f, 0.0f, 32.0f, 1.0f},
        {"scroll -1: right edge on the centre line", -1.0f, 0.0f, -32.0f, 0.0f, 1.0f},
        {"scroll -0.5", -0.5f, 0.0f, -16.0f, 16.0f, 1.0f},
        {"equal offsets widen by c, heighten by c", 0.0f, 0.25f, -0.25f, 32.25f, 1.25f},
    };
    ImageLayer layer(&texture, 1.0f);
    const float u = 0.5f / 640.0f;
    const float v = 0.5f / 480.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Offsets stay in the layer from one draw to the next, so each case sets all four again.
        for (float& offset : layer.cornerOffsets) {
            offset = c.offset;
        }
        layer.drawScrolling(c.scroll);
        expectQuad(device.drawnVertices, {{c.left, -c.half, u, v + 1},
                                          {c.left, c.half, u, v},
                                          {c.right, c.half, u + 1, v},
                                          {c.right, -c.half, u + 1, v + 1}});
        // The strip is drawn opaque, with full alpha in the factor and no texture turn.
        EXPECT_EQ(device.renderStatesAtDraw[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
        EXPECT_EQ(device.renderStates[D3DRS_TEXTUREFACTOR], 0xFF000000u);
        // The outer parentheses are needed because the comma inside the braces would otherwise
        // split the macro's arguments.
        EXPECT_EQ((device.stageStates[{0, D3DTSS_TEXTURETRANSFORMFLAGS}]),
                  static_cast<DWORD>(D3DTTFF_DISABLE));
    }
}

TEST_F(ImageLayerCalls, OpacityBecomesTheTextureFactorsAlpha) {
    struct Case {
        float opacity;
        DWORD factor;
    };
    // Opacity is limited to 0 to 1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so
    // 0x7F, 0.999 gives 254.745 and so 0xFE. NaN must become 0 explicitly, because it fails every
    // comparison of a limit and converting it to an integer is undefined.
    const Case cases[] = {{0.5f, 0x7F000000u}, {1.0f, 0xFF000000u}, {2.0f, 0xFF000000u},
                          {0.0f, 0u},          {-1.0f, 0u},         {0.999f, 0xFE000000u},
                          {std::nanf(""), 0u}};
    ImageLayer layer(&texture, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        layer.draw(D3DBLEND_SRCALPHA, D3DBLEND_ONE, c.opacity, 0.0f);
        EXPECT_EQ(device.renderStates[D3DRS_TEXTUREFACTOR], c.factor);
    }
}

TEST_F(ImageLayerCalls, BlendPairAndStagesAsTheLayerWantsThem) {
    struct Case {
        D3DBLEND src, dest;
        bool blends;
    };
    // One and zero is the only pair here that needs no blending, as source * 1 + destination * 0
    // is the source itself.
    const Case cases[] = {{D3DBLEND_ONE, D3DBLEND_ZERO, false},
                          {D3DBLEND_ZERO, D3DBLEND_ONE, true},
                          {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true},
                          {D3DBLEND_ONE, D3DBLEND_ONE, true},
                          {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true}};
    ImageLayer layer(&texture, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + "," + std::to_string(c.dest));
        // Forgets what earlier draws set, so the checks see only this draw's own states. The cull,
        // lighting and depth checks after the loop therefore also rest on the last draw alone.
        device.renderStates.clear();
        layer.draw(c.src, c.dest, 1.0f, 0.0f);
        // The states at the moment of the draw call are checked apart from the final ones, because
        // blending is switched on for the draw and off again after it.
        EXPECT_EQ(device.renderStatesAtDraw[D3DRS_ALPHABLENDENABLE],
                  static_cast<DWORD>(c.blends ? TRUE : FALSE));
        if (c.blends) {
            EXPECT_EQ(device.renderStatesAtDraw[D3DRS_SRCBLEND], static_cast<DWORD>(c.src));
            EXPECT_EQ(device.renderStatesAtDraw[D3DRS_DESTBLEND], static_cast<DWORD>(c.dest));
        } else {
            EXPECT_EQ(device.renderStatesAtDraw.count(D3DRS_SRCBLEND), 0u);
        }
        EXPECT_EQ(device.renderStates[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE))
            << "blending is off after the draw";
    }
    EXPECT_EQ(device.renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(device.renderStates[D3DRS_LIGHTING], static_cast<DWORD>(FALSE));
    EXPECT_EQ(device.renderStates[D3DRS_ZWRITEENABLE], static_cast<DWORD>(FALSE));
    auto stage = [&](DWORD s, D3DTEXTURESTAGESTATETYPE type) {
        return device.stageStates[{s, type}];
    };
    // Colour comes from the texture alone, while alpha is the texture's alpha times the factor's,
    // which is how opacity takes effect. Disabling stage 1 ends the chain there.
    EXPECT_EQ(stage(0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(stage(0, D3DTSS_COLORARG1), D3DTA_TEXTURE);
    EXPECT_EQ(stage(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    EXPECT_EQ(stage(0, D3DTSS_ALPHAARG1), D3DTA_TEXTURE);
    EXPECT_EQ(stage(0, D3DTSS_ALPHAARG2), D3DTA_TFACTOR);
    EXPECT_EQ(stage(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(stage(1, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_DISABLE));
    // The half-texel offset pushes u and v slightly past 1 at the right and bottom edges. Wrapping
    // would blend in the opposite edge of the image there; clamping repeats the last texel.
    EXPECT_EQ((device.samplerStates[{0, D3DSAMP_ADDRESSU}]), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ((device.samplerStates[{0, D3DSAMP_ADDRESSV}]), static_cast<DWORD>(D3DTADDRESS_CLAMP));
}

TEST_F(ImageLayerCalls, TextureAngleTurnsTheTextureAboutItsCentre) {
    ImageLayer layer(&texture, 1.0f);
    layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f);
    EXPECT_EQ((device.stageStates[{0, D3DTSS_TEXTURETRANSFORMFLAGS}]),
              static_cast<DWORD>(D3DTTFF_DISABLE));
    // At angle 0 no matrix is set at all, not even an identity.
    EXPECT_EQ(device.transforms.count(D3DTS_TEXTURE0), 0u);

    // Tiny but not 0, so a comparison with a tolerance would fail here.
    layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 1e-7f);
    EXPECT_EQ((device.stageStates[{0, D3DTSS_TEXTURETRANSFORMFLAGS}]),
              static_cast<DWORD>(D3DTTFF_COUNT2))
        << "any angle but 0 turns the transform on";

    const float angle = 0.5f;
    layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, angle);
    const D3DMATRIX& m = device.transforms[D3DTS_TEXTURE0];
    // (u, v, 1) · M turns (u − ½, v − ½) by the angle and moves it back.
    struct Point {
        float u, v;
    };
    const Point points[] = {{0.5f, 0.5f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {0.25f, 0.75f}};
    for (const Point& p : points) {
        // The shift sits in the third row because two-component coordinates are extended with a 1
        // in third place. At angle 0.5 the point (0, 0) goes to about (0.301, -0.179), while the
        // centre (0.5, 0.5) stays where it is.
        const float tu = p.u * m.m[0][0] + p.v * m.m[1][0] + m.m[2][0];
        const float tv = p.u * m.m[0][1] + p.v * m.m[1][1] + m.m[2][1];
        const float du = p.u - 0.5f;
        const float dv = p.v - 0.5f;
        EXPECT_NEAR(tu, du * std::cos(angle) - dv * std::sin(angle) + 0.5f, 1e-6f);
        EXPECT_NEAR(tv, du * std::sin(angle) + dv * std::cos(angle) + 0.5f, 1e-6f);
    }
}

TEST_F(ImageLayerCalls, WorldTransformScalesThenMovesWithYDownwards) {
    ImageLayer layer(&texture, 1.0f);
    layer.scaleX = 2.0f;
    layer.scaleY = 3.0f;
    layer.x = 0.25f;
    layer.y = 0.5f;
    layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f);
    const D3DMATRIX& world = device.transforms[D3DTS_WORLD];
    // The translation row holds x and y unscaled, which shows that scaling comes first; moving
    // first would give 0.5 and -1.5. The layer's y counts downwards and the device's upwards,
    // hence -0.5.
    const float expected[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0.25f, -0.5f, 0, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(world.m[r][c], expected[r][c]) << r << "," << c;
        }
    }
    // With view and projection as identities, positions after the world transform are already clip
    // coordinates, so a half-edge of 1 reaches the screen's edges.
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_VIEW, D3DTS_PROJECTION}) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(device.transforms[t].m[r][c], r == c ? 1.0f : 0.0f);
            }
        }
    }
}

} // namespace
