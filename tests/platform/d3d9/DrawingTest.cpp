// Pixels of textured triangle fans in the image layer's vertex format: pixel centres and the fill
// rule, exact reproduction of an image, filtering, addressing, texture transforms, stage
// operations, the texture factor, blending, perspective and mip levels.
#include "DeviceFixture.h"

#include <cmath>

namespace d3d9test {
namespace {

using platform::d3d9::ColorBuffer;
using platform::d3d9::readColorBuffer;

// Draws fans of pre-built vertices on the shared device, reads the colour buffer back and compares
// it with colours worked out from Direct3D 9's rules. The fixture's SetUp clears to opaque black,
// opens a scene and selects stage 0's texture as output; a test then overrides the states it is
// about, so what it leaves alone comes from there or from the device defaults. Textures made
// through the base fixture are owned by its list and released in TearDown, after this fixture has
// ended the scene and unbound them. Parameterised suites put their inputs and expected pixels in
// tables.
constexpr std::uint32_t kBackground = 0xFF000000u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

// Screen coordinates (pixel centres at integers) to clip space.
float clipX(float screenX) {
    // Screen x 0 maps to -1 and 640 to 1, so 160 gives 160 / 320 - 1 = -0.5. Values off the screen
    // are allowed and land outside [-1, 1].
    return screenX / (kWidth / 2.0f) - 1.0f;
}
float clipY(float screenY) {
    // Clip space points up while screen rows count down, hence the reversed sign: row 120 gives 1
    // - 120 / 240 = 0.5.
    return 1.0f - screenY / (kHeight / 2.0f);
}

// One step in x changes red by 7 and one step in y changes green by 5, so sampling a neighbouring
// texel shows at once. Channels wrap at 256: texel (100, 60) has red 700 & 255 = 0xBC, green 300 &
// 255 = 0x2C and blue 100 ^ 60 = 0x58, giving 0xFFBC2C58. The whole pattern therefore repeats
// every 256 texels.
std::uint32_t patternTexel(unsigned x, unsigned y) {
    return 0xFF000000u | ((x * 7u) & 0xFFu) << 16 | ((y * 5u) & 0xFFu) << 8 | ((x ^ y) & 0xFFu);
}

class DrawingTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // checked here before the device pointer is used.
        if (HasFatalFailure()) {
            return;
        }
        // Depth is cleared to the far value 1.0, and setLayerStates turns z writes off, so one
        // draw cannot hide a later one through the depth buffer.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        setLayerStates();
    }

    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp failed fatally, so the device may still be null
        // here.
        if (device != nullptr) {
            device->EndScene();
            // Textures are unbound before the base TearDown releases them and expects
            // releaseDevice to return 0; a binding left in place could keep a reference alive.
            device->SetTexture(0, nullptr);
            device->SetTexture(1, nullptr);
        }
        DeviceTest::TearDown();
    }

    // Stage 0 shows the vertex colour only.
    void useDiffuse() {
        // The operations remain SELECTARG1 from setLayerStates, so swapping argument 1 is enough.
        // Alpha is switched too, because the blending tests take their source alpha from the
        // vertex.
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    void setFilters(DWORD mag, DWORD min, DWORD mip) {
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, min);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
    }

    // Sets both axes to the same mode, since the tests here never need u and v to differ.
    void setAddress(DWORD mode) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, mode);
    }
};

struct LayerCase {
    DWORD mag, min, mip, address;
    const char* what;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description for a
// failing parameter instead of its raw bytes.
void PrintTo(const LayerCase& c, std::ostream* os) {
    *os << c.what;
}

class LayerReproductionTest : public DrawingTest,
                              public ::testing::WithParamInterface<LayerCase> {};

// A full-screen quad with half-texel offsets puts every texel centre on a pixel centre, so an
// image of the back buffer's size comes back pixel for pixel under every filter.
TEST_P(LayerReproductionTest, ImageOfBackBufferSizeIsReproducedExactly) {
    const LayerCase& c = GetParam();
    // Smaller levels get a colour the image never uses, so any use of them shows.
    IDirect3DTexture9* texture = makeTexture(
        kWidth, kHeight,
        [](unsigned x, unsigned y, DWORD level) {
            // The mip chain is requested by the level count 0 below, which makes Direct3D 9 create
            // every level down to 1×1.
            return level == 0 ? patternTexel(x, y) : 0xFF123456u;
        },
        0);
    ASSERT_NE(texture, nullptr);
    // Without smaller levels the trilinear cases would pass without proving anything about level
    // selection.
    ASSERT_GT(texture->GetLevelCount(), 1u);
    device->SetTexture(0, texture);
    setFilters(c.mag, c.min, c.mip);
    setAddress(c.address);
    // Pixel x reads u = (x + 0.5) / 640, which is the centre of texel x. In texel space that is
    // exactly x, with fraction 0, so a linear filter gives the neighbours no weight. One texel per
    // pixel also makes the level of detail log2(1) = 0, which keeps trilinear filtering on level
    // 0.
    const float u = 0.5f / kWidth;
    const float v = 0.5f / kHeight;
    // The diffuse alpha is 0 while the expected texels have alpha 0xFF, so a result that took
    // anything from the vertex colour's alpha would fail.
    ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0x00FFFFFFu, u, v, 1 + u, 1 + v), D3D_OK);

    // The buffer is read once and kept, because pixel() performs a complete readback on every call
    // and this loop visits 307,200 pixels.
    const ColorBuffer frame = readColorBuffer(device);
    std::size_t wrong = 0;
    std::string first;
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            if (frame.at(x, y) != patternTexel(x, y)) {
                // Mismatches are counted in full but only the first is described, which keeps a
                // broadly wrong image from flooding the log.
                if (wrong++ == 0) {
                    first = std::to_string(x) + "," + std::to_string(y) + ": " +
                            hex(frame.at(x, y)) + " instead of " + hex(patternTexel(x, y));
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Filters, LayerReproductionTest,
                         ::testing::Values(LayerCase{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE,
                                                     D3DTADDRESS_WRAP, "point"},
                                           LayerCase{D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE,
                                                     D3DTADDRESS_CLAMP, "bilinear"},
                                           LayerCase{D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
                                                     D3DTADDRESS_CLAMP, "trilinear"},
                                           LayerCase{D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
                                                     D3DTADDRESS_WRAP, "trilinear wrapped"}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "trilinear wrapped" becomes
                             // "trilinear_wrapped". The descriptions must also stay distinct,
                             // since duplicate names are rejected.
                             for (char& ch : name) {
                                 if (ch == ' ') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// Quads with edges on and between pixel centres: a pixel belongs to the quad when its centre is
// inside, or on the left or top edge.
TEST_F(DrawingTest, CoveredPixelsFollowPixelCentresAndTheTopLeftRule) {
    struct Case {
        float left, right, top, bottom; // screen coordinates
        int x0, x1, y0, y1;             // covered pixels: [x0, x1) × [y0, y1)
        const char* what;
    };
    // Ranges follow from the integers between the edges. From 10.5 to 20.5 the centres 11 to 20
    // are inside, so the range is [11, 21). From 10 to 20 centre 10 lies on the left edge and
    // counts, while 20 lies on the right edge and does not. Between 10.25 and 10.75 there is no
    // integer, so nothing is drawn and the range is empty.
    const Case cases[] = {
        {0, 640, 0, 480, 0, 640, 0, 480, "full screen"},
        {160, 480, 120, 360, 160, 480, 120, 360, "corner offsets -0.5"},
        {10, 20, 5, 15, 10, 20, 5, 15, "edges on centres: left and top in, right and bottom out"},
        {10.5f, 20.5f, 5.5f, 15.5f, 11, 21, 6, 16, "edges between centres"},
        {10.25f, 10.75f, 5, 15, 0, 0, 0, 0, "no centre inside"},
        {-3000, 5000, -2000, 6000, 0, 640, 0, 480, "far beyond the screen"},
    };
    useDiffuse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's white pixels must go, or a quad that covers too little could pass on
        // what was left behind.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        ASSERT_EQ(
            drawQuad(clipX(c.left), clipY(c.bottom), clipX(c.right), clipY(c.top), 0xFFFFFFFFu),
            D3D_OK);
        const ColorBuffer frame = readColorBuffer(device);
        std::size_t wrong = 0;
        std::string first;
        for (int y = 0; y < int(kHeight); ++y) {
            for (int x = 0; x < int(kWidth); ++x) {
                // Half-open on both axes, so an empty range such as [0, 0) makes every pixel
                // expect the background.
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                const std::uint32_t expected = inside ? 0xFFFFFFFFu : kBackground;
                // The order of the two conditions matters: wrong is incremented only for a
                // mismatch, and the text is built only for the first one.
                if (frame.at(x, y) != expected && wrong++ == 0) {
                    first =
                        std::to_string(x) + "," + std::to_string(y) + " is " + hex(frame.at(x, y));
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << first;
    }
}

// Triangles sharing edges, drawn additively: the fill rule gives every pixel to exactly one of
// them, so no pixel is drawn twice and none inside is missed.
TEST_F(DrawingTest, SharedEdgesCoverEachPixelOnce) {
    useDiffuse();
    // With ONE and ONE over black, a pixel drawn once holds 0x40 per colour channel, one drawn
    // twice holds 0x80, and one missed stays 0, so coverage can be read straight from the colour.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    constexpr int kSides = 11;
    // A fan of 11 triangles needs the centre, 11 rim points and a repeated first rim point, 13
    // vertices in all.
    LayerVertex fan[kSides + 2];
    // The centre is off the pixel grid, so the spokes meet between pixel centres and pixel (320,
    // 240) falls just up and to the left of it.
    const float cx = 320.3f, cy = 240.7f;
    fan[0] = {clipX(cx), clipY(cy), 0, 0xFF404040u, 0, 0};
    for (int i = 0; i <= kSides; ++i) {
        const double angle = 2.0 * 3.14159265358979 * i / kSides;
        fan[i + 1] = {clipX(cx + 150.0f * float(std::cos(angle))),
                      clipY(cy + 150.0f * float(std::sin(angle))),
                      0,
                      0xFF404040u,
                      0,
                      0};
    }
    // The last rim point was computed at a full turn, where rounding could differ from angle 0.
    // Copying the first one gives the closing edge bit-identical end points, which the shared-edge
    // rule depends on.
    fan[kSides + 1] = fan[1];
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, kSides, fan, sizeof(LayerVertex)), D3D_OK);
    const ColorBuffer frame = readColorBuffer(device);
    std::size_t twice = 0;
    std::size_t once = 0;
    for (std::uint32_t p : frame.pixels) {
        // Alpha is masked off because the additive blend saturates it at 0xFF whether a pixel was
        // drawn or not. A colour that is neither 0x404040 nor black counts as overdrawn.
        once += (p & 0xFFFFFFu) == 0x404040u;
        twice += (p & 0xFFFFFFu) != 0x404040u && (p & 0xFFFFFFu) != 0;
    }
    EXPECT_EQ(twice, 0u);
    // Area of a regular 11-gon of radius 150, about 66,904 pixels. The count of covered centres
    // differs from it only along the border, so the tolerance is the circumference of the
    // enclosing circle, about 942.
    const double area = 0.5 * kSides * 150.0 * 150.0 * std::sin(2.0 * 3.14159265358979 / kSides);
    EXPECT_NEAR(double(once), area, 2.0 * 3.1416 * 150.0) << "covered " << once;
    EXPECT_EQ(hex(frame.at(320, 240) & 0xFFFFFFu), hex(0x404040u));
    // The polygon's inscribed circle has radius 150 · cos(pi / 11), about 143.9. These columns
    // reach at most 140.3 from the centre, so they are inside whichever way the corners are
    // turned.
    for (int x = 180; x <= 460; ++x) { // the row through the centre has no gap
        ASSERT_EQ(hex(frame.at(x, 240) & 0xFFFFFFu), hex(0x404040u)) << "x " << x;
    }
}

TEST_F(DrawingTest, BilinearFilterInterpolatesBetweenTexelCentres) {
    IDirect3DTexture9* texture = makeTexture(
        2, 1, [](unsigned x, unsigned, DWORD) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; });
    device->SetTexture(0, texture);
    setFilters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    // Clamping keeps the ends flat: at x = 0 the sample lies half a texel before the first centre,
    // and wrapping would mix in the white texel from the other side.
    setAddress(D3DTADDRESS_CLAMP);
    ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0xFFFFFFFFu), D3D_OK);
    // u = x / 640; texel space t = 2u - 0.5: black up to x = 160, white from x = 480.
    const ColorBuffer frame = readColorBuffer(device);
    // The samples straddle both ends of the ramp. At x = 240, t is 0.25 and 255 · 0.25 = 63.75
    // rounds to 64; at 479 the ramp is still just below white, and from 480 it is flat.
    for (unsigned x : {0u, 100u, 160u, 200u, 240u, 320u, 400u, 479u, 480u, 600u, 639u}) {
        const double t = std::clamp((x - 160.0) / 320.0, 0.0, 1.0);
        const int expected = int(std::lround(255.0 * t));
        const int found = channel(frame.at(x, 100), 16);
        EXPECT_NEAR(found, expected, 2) << "x " << x << " found " << hex(frame.at(x, 100));
    }
}

// A stretched and shifted quad over a 16×16 texture of unrelated colours, compared with
// Direct3D 9's bilinear definition (texel centres at (i + 0.5) / size) at many pixels.
TEST_F(DrawingTest, StretchedTextureMatchesTheBilinearDefinition) {
    // Serves both as the texture's content and as the reference that fetch reads, so the two
    // cannot drift apart. The multiplications wrap at 32 bits on purpose, scattering the colours
    // so that an index wrong by one gives a clearly different result.
    const auto texel = [](unsigned x, unsigned y, DWORD) {
        const std::uint32_t h = (x * 73856093u) ^ (y * 19349663u);
        return 0xFF000000u | (h * 2654435761u >> 8 & 0xFFFFFFu);
    };
    IDirect3DTexture9* texture = makeTexture(16, 16, texel);
    device->SetTexture(0, texture);
    setFilters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    struct Case {
        DWORD address;
        float u0, v0, u1, v1;
        const char* what;
    };
    const Case cases[] = {
        {D3DTADDRESS_CLAMP, 0.1f, 0.2f, 0.9f, 0.7f, "inside the texture"},
        {D3DTADDRESS_CLAMP, -0.3f, -0.2f, 1.4f, 1.1f, "clamped at the edges"},
        {D3DTADDRESS_WRAP, -0.6f, 0.3f, 2.3f, 1.9f, "wrapped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setAddress(c.address);
        ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0xFFFFFFFFu, c.u0, c.v0, c.u1, c.v1), D3D_OK);
        const ColorBuffer frame = readColorBuffer(device);
        // Applies the addressing mode to a whole texel index, as the sampler does to each of the
        // four neighbours separately.
        const auto fetch = [&](int x, int y) {
            if (c.address == D3DTADDRESS_CLAMP) {
                x = std::clamp(x, 0, 15);
                y = std::clamp(y, 0, 15);
            } else {
                // The remainder of a negative number is negative in C++, so 16 is added before the
                // second remainder: index -11 gives -11, then 5.
                x = ((x % 16) + 16) % 16;
                y = ((y % 16) + 16) % 16;
            }
            return texel(unsigned(x), unsigned(y), 0);
        };
        int worst = 0;
        // The strides 37 and 41 give 13 rows of 16 pixels, which fall at varied fractions between
        // texels without checking the whole screen.
        for (unsigned py = 3; py < kHeight; py += 37) {
            for (unsigned px = 5; px < kWidth; px += 41) {
                // No half-pixel term is needed: the quad's left edge is at screen 0, which is also
                // the centre of pixel 0, so px / 640 is the exact fraction across.
                const double u = c.u0 + (c.u1 - c.u0) * px / kWidth;
                const double v = c.v0 + (c.v1 - c.v0) * py / kHeight;
                const double tu = u * 16 - 0.5, tv = v * 16 - 0.5;
                // floor rather than a plain cast, which would round towards zero for negative
                // positions. In the wrapped case at the left edge u = -0.6 gives tu = -10.1, so ix
                // is -11 and fx is 0.9.
                const int ix = int(std::floor(tu)), iy = int(std::floor(tv));
                const double fx = tu - ix, fy = tv - iy;
                // Covers blue, green and red; alpha is 0xFF in every texel, so blending it would
                // show nothing.
                for (int shift = 0; shift < 24; shift += 8) {
                    // The four weights add up to 1, so equal neighbours return their own colour
                    // unchanged.
                    const double expected = (1 - fx) * (1 - fy) * channel(fetch(ix, iy), shift) +
                                            fx * (1 - fy) * channel(fetch(ix + 1, iy), shift) +
                                            (1 - fx) * fy * channel(fetch(ix, iy + 1), shift) +
                                            fx * fy * channel(fetch(ix + 1, iy + 1), shift);
                    const int difference =
                        std::abs(channel(frame.at(px, py), shift) - int(std::lround(expected)));
                    // Keeps the largest deviation over all sampled pixels and channels, so each
                    // case reports one number instead of hundreds of failures.
                    worst = std::max(worst, difference);
                }
            }
        }
        EXPECT_LE(worst, 3) << "largest channel difference";
    }
}

TEST_F(DrawingTest, WrapRepeatsAndClampHoldsTheEdgeTexel) {
    IDirect3DTexture9* texture =
        makeTexture(2, 1, [](unsigned x, unsigned, DWORD) { return x == 0 ? kRed : kGreen; });
    device->SetTexture(0, texture);
    setFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    struct Case {
        DWORD address;
        // Colours at the middle of the four quarters of the screen. The quad spans u from 0 to 2,
        // so a quarter is exactly one texel wide.
        std::uint32_t quarters[4];
        const char* what;
    };
    const Case cases[] = {
        {D3DTADDRESS_WRAP, {kRed, kGreen, kRed, kGreen}, "wrap"},
        {D3DTADDRESS_CLAMP, {kRed, kGreen, kGreen, kGreen}, "clamp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setAddress(c.address);
        ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0xFFFFFFFFu, 0, 0, 2, 1), D3D_OK);
        const ColorBuffer frame = readColorBuffer(device);
        for (int q = 0; q < 4; ++q) {
            // Samples x = 80, 240, 400 and 560, which are texel centres, well away from the
            // boundaries. At x = 400 u is 1.25: wrapping reads 0.25, red, and clamping holds the
            // last texel, green.
            EXPECT_EQ(hex(frame.at(80 + 160 * q, 240)), hex(c.quarters[q])) << "quarter " << q;
        }
    }
}

// With COUNT2 a 2D coordinate is transformed as (u, v, 1): the translation sits in row 2, and
// row 3 has no effect.
TEST_F(DrawingTest, TextureTransformCount2TranslatesWithRowTwo) {
    IDirect3DTexture9* texture =
        makeTexture(2, 1, [](unsigned x, unsigned, DWORD) { return x == 0 ? kRed : kGreen; });
    device->SetTexture(0, texture);
    setFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    // Wrapping is needed because the shift pushes the right sample past 1: u = 0.625 becomes
    // 1.125, which reads as 0.125, red. The left one goes from 0.156 to 0.656, green.
    setAddress(D3DTADDRESS_WRAP);
    struct Case {
        DWORD flags;
        int row;
        std::uint32_t left, right; // pixels at x = 100 (u 0.16) and x = 400 (u 0.63)
        const char* what;
    };
    const Case cases[] = {
        {D3DTTFF_COUNT2, 2, kGreen, kRed, "row 2 translates"},
        {D3DTTFF_COUNT2, 3, kRed, kGreen, "row 3 is ignored"},
        {D3DTTFF_DISABLE, 2, kRed, kGreen, "disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DMATRIX m = identity();
        m.m[c.row][0] = 0.5f;
        // The matrix is set in the disabled case as well, so that case shows that the flag, not an
        // identity matrix, is what switches the transform off.
        device->SetTransform(D3DTS_TEXTURE0, &m);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0xFFFFFFFFu), D3D_OK);
        EXPECT_EQ(hex(pixel(100, 240)), hex(c.left));
        EXPECT_EQ(hex(pixel(400, 240)), hex(c.right));
    }
}

TEST_F(DrawingTest, RotatedTextureTurnsAboutItsCentre) {
    // Left half red, right half green; turned by a quarter the halves become top and bottom.
    IDirect3DTexture9* texture =
        makeTexture(2, 2, [](unsigned x, unsigned, DWORD) { return x == 0 ? kRed : kGreen; });
    device->SetTexture(0, texture);
    setFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    setAddress(D3DTADDRESS_CLAMP);
    // T(-0.5, -0.5) · R(pi/2) · T(0.5, 0.5) with the translations in row 2.
    D3DMATRIX m{};
    // Texture coordinates are row vectors, so column 0 builds u' = -v + 1 and column 1 builds v' =
    // u. The translations combine to (1, 0), which is why row 2 has no entry in column 1.
    m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f;
    m.m[2][0] = 1.0f;
    m.m[2][2] = 1.0f;
    m.m[3][3] = 1.0f;
    device->SetTransform(D3DTS_TEXTURE0, &m);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0xFFFFFFFFu), D3D_OK);
    // (u, v) becomes (1 - v, u): the top rows read u' near 1 (green), the bottom rows near 0.
    EXPECT_EQ(hex(pixel(320, 60)), hex(kGreen));
    // Row 420 has v = 0.875, so u' is 0.125, in the red half; row 60 has v = 0.125 and u' = 0.875,
    // in the green half.
    EXPECT_EQ(hex(pixel(320, 420)), hex(kRed));
    // Two pixels far apart in the same row must match, which rules out a texture that still has
    // its halves side by side.
    EXPECT_EQ(hex(pixel(60, 60)), hex(pixel(580, 60)));
}

struct StageCase {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    bool secondStage; // stage 1: ADD of CURRENT and TFACTOR, alpha SELECTARG1 CURRENT
    bool bindTexture;
    // Compared exactly with the pixel, alpha included, so the result must be a full 32-bit colour.
    std::uint32_t expected;
    const char* what;
};

// The three inputs differ in their colour channels, and diffuse and factor push some sums past
// 0xFF, so a swapped argument or missing saturation changes the result.
constexpr std::uint32_t kDiffuse = 0xFF804020u;
constexpr std::uint32_t kFactor = 0x80FF8040u;
constexpr std::uint32_t kTexel = 0x40408080u;

void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.what;
}

class StageOperationTest : public DrawingTest, public ::testing::WithParamInterface<StageCase> {};

// Each case is drawn with a single-colour texture and again with a texture whose left half has
// that colour, so both the constant and the per-texel paths are checked.
TEST_P(StageOperationTest, CombinesArgumentsAsDirect3D9) {
    const StageCase& c = GetParam();
    IDirect3DTexture9* constant =
        makeTexture(4, 4, [](unsigned, unsigned, DWORD) { return kTexel; });
    IDirect3DTexture9* halves = makeTexture(
        2, 1, [](unsigned x, unsigned, DWORD) { return x == 0 ? kTexel : 0xFF000000u; });
    device->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
    // Stage 1 is left at its default otherwise, which is disabled and ends the cascade after stage
    // 0.
    if (c.secondStage) {
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    }
    // Point sampling makes x = 100 read the left texel of the two-texel image unmixed. Linear
    // filtering would blend in the right texel there, since u = 0.156 lies before the first texel
    // centre.
    setFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    for (IDirect3DTexture9* texture : {constant, halves}) {
        SCOPED_TRACE(texture == constant ? "single-colour texture" : "two-colour texture");
        // A null texture unbinds the stage, which is what the case without a texture is about;
        // both passes are then the same draw.
        device->SetTexture(0, c.bindTexture ? texture : nullptr);
        ASSERT_EQ(drawQuad(-1, -1, 1, 1, kDiffuse), D3D_OK);
        EXPECT_EQ(hex(pixel(100, 240)), hex(c.expected));
    }
}

// Modulate is a product over 255: red 0x40 · 0x80 gives 64 · 128 / 255 = 32, or 0x20. Add clips at
// 0xFF: green 0x80 + 0x80 becomes 0xFF while blue 0x80 + 0x40 stays 0xC0. In stage 0 CURRENT means
// the diffuse colour, so the unbound case expects kDiffuse.
INSTANTIATE_TEST_SUITE_P(
    Operations, StageOperationTest,
    ::testing::Values(
        StageCase{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                  D3DTA_CURRENT, false, true, kTexel, "select texture"},
        StageCase{D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                  D3DTA_TFACTOR, false, true, 0x80804020u, "select diffuse, factor alpha"},
        StageCase{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                  D3DTA_TFACTOR, false, true, 0x20202010u, "modulate"},
        StageCase{D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_ADD, D3DTA_TEXTURE,
                  D3DTA_TFACTOR, false, true, 0xC0FFFFC0u, "add saturates"},
        StageCase{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                  D3DTA_CURRENT, false, true, kDiffuse, "disabled first stage passes diffuse"},
        StageCase{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                  D3DTA_CURRENT, false, false, kDiffuse, "defaults without a texture"},
        StageCase{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                  D3DTA_CURRENT, true, true, 0x40FFFFC0u, "second stage adds the factor"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct BlendCase {
    DWORD src, dest;
    std::uint32_t expected;
    const char* what;
};

void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << c.what;
}

class BlendTest : public DrawingTest, public ::testing::WithParamInterface<BlendCase> {};

// Source 0x80FF4000 over destination 0x40008020 with blend factor 0x20406080; the expected values
// are round((s · fs + d · fd) / 255) per channel, saturated, worked out by hand.
TEST_P(BlendTest, FactorsMeanWhatDirect3D9Says) {
    const BlendCase& c = GetParam();
    // No texture is bound, so the quad's diffuse colour reaches the blender unchanged as the
    // source.
    useDiffuse();
    // The destination alpha is 0x40 rather than opaque, so factors built on it differ from ZERO
    // and ONE and can be told apart.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40008020u, 1.0f, 0);
    device->SetRenderState(D3DRS_BLENDFACTOR, 0x20406080u);
    device->SetRenderState(D3DRS_SRCBLEND, c.src);
    device->SetRenderState(D3DRS_DESTBLEND, c.dest);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0x80FF4000u), D3D_OK);
    const std::uint32_t found = pixel(320, 240);
    EXPECT_TRUE(near(found, c.expected, 1)) << hex(found) << " instead of " << hex(c.expected);
}

// Two groups need care. SRCALPHASAT uses min(source alpha, 1 - destination alpha) for colour, here
// 128 of 255, but 1 for alpha, so alpha stays 0x80. The BOTH factors set both sides and override
// the ZERO given for the destination: green is 64 · 128 / 255 + 128 · 127 / 255 = 95.9, or 0x60.
INSTANTIATE_TEST_SUITE_P(
    Factors, BlendTest,
    ::testing::Values(
        BlendCase{D3DBLEND_ZERO, D3DBLEND_ZERO, 0x00000000u, "zero"},
        BlendCase{D3DBLEND_ONE, D3DBLEND_ZERO, 0x80FF4000u, "one"},
        BlendCase{D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 0x40FF1000u, "src colour"},
        BlendCase{D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, 0x40003000u, "inv src colour"},
        BlendCase{D3DBLEND_SRCALPHA, D3DBLEND_ZERO, 0x40802000u, "src alpha"},
        BlendCase{D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, 0x407F2000u, "inv src alpha"},
        BlendCase{D3DBLEND_DESTALPHA, D3DBLEND_ZERO, 0x20401000u, "dest alpha"},
        BlendCase{D3DBLEND_INVDESTALPHA, D3DBLEND_ZERO, 0x60BF3000u, "inv dest alpha"},
        BlendCase{D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0x20002000u, "dest colour"},
        BlendCase{D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 0x60FF2000u, "inv dest colour"},
        BlendCase{D3DBLEND_SRCALPHASAT, D3DBLEND_ZERO, 0x80802000u, "src alpha sat"},
        BlendCase{D3DBLEND_BLENDFACTOR, D3DBLEND_ZERO, 0x10401800u, "blend factor"},
        BlendCase{D3DBLEND_INVBLENDFACTOR, D3DBLEND_ZERO, 0x70BF2800u, "inv blend factor"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_ONE, 0x40008020u, "dest one"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0x20002000u, "dest by src colour"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0x20006020u, "dest by inv src colour"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_SRCALPHA, 0x20004010u, "dest by src alpha"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, 0x20004010u, "dest by inv src alpha"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_DESTALPHA, 0x10002008u, "dest by dest alpha"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_INVDESTALPHA, 0x30006018u, "dest by inv dest alpha"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_DESTCOLOR, 0x10004004u, "dest by dest colour"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, 0x3000401Cu, "dest by inv dest colour"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_BLENDFACTOR, 0x08003010u, "dest by blend factor"},
        BlendCase{D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR, 0x38005010u, "dest by inv blend factor"},
        BlendCase{D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, 0x60806010u, "both src alpha"},
        BlendCase{D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, 0x607F6010u, "both inv src alpha"},
        BlendCase{D3DBLEND_ONE, D3DBLEND_ONE, 0xC0FFC020u, "additive saturates"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(DrawingTest, BlendFactorDefaultsToOpaqueWhite) {
    DWORD value = 0;
    // Neither SetUp touches this state, so the value read is the device's own default. Opaque
    // white makes the blend factor modes act like ONE until a factor is set.
    ASSERT_EQ(device->GetRenderState(D3DRS_BLENDFACTOR, &value), D3D_OK);
    EXPECT_EQ(hex(value), hex(0xFFFFFFFFu));
}

// The image layer's flash: a white image, alpha from the texture factor 0x7F, (SRCALPHA, ONE).
TEST_F(DrawingTest, AdditiveFlashAddsHalfOfWhite) {
    IDirect3DTexture9* white =
        makeTexture(8, 8, [](unsigned, unsigned, DWORD) { return 0xFFFFFFFFu; });
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    device->SetTexture(0, white);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x7F000000u);
    // Argument 1 is still the texture from setLayerStates, so alpha becomes 0xFF · 0x7F / 255 =
    // 0x7F. The diffuse alpha of 0 in the draw below must have no influence.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0x00FFFFFFu), D3D_OK);
    const ColorBuffer frame = readColorBuffer(device);
    std::size_t wrong = 0;
    for (std::uint32_t p : frame.pixels) {
        // Colour is 0x20 + 0xFF · 0x7F / 255 = 0x9F, and the destination's alpha of 0xFF
        // saturates.
        wrong += !near(p, 0xFF9F9F9Fu, 1);
    }
    EXPECT_EQ(wrong, 0u) << hex(frame.at(0, 0));
}

// w grows from 1 at the left edge to 3 at the right: the middle of the texture lies where the
// middle of the quad is projected (three quarters across), not half-way across the screen.
TEST_F(DrawingTest, InterpolationIsPerspectiveCorrect) {
    IDirect3DTexture9* texture =
        makeTexture(2, 1, [](unsigned x, unsigned, DWORD) { return x == 0 ? kRed : kGreen; });
    device->SetTexture(0, texture);
    setFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    setAddress(D3DTADDRESS_CLAMP);
    // m[3][3] stays 0, so w is z alone. The corner (3, 3, 3) becomes (3, 3, 1.5, 3) and divides to
    // (1, 1), and the near corners divide to x = -1, so the quad still fills the screen.
    D3DMATRIX projection{};
    projection.m[0][0] = 1.0f;
    projection.m[1][1] = 1.0f;
    projection.m[2][2] = 0.5f; // clip z = z / 2, w = z
    projection.m[2][3] = 1.0f;
    device->SetTransform(D3DTS_PROJECTION, &projection);
    // Built by hand because drawQuad gives all four corners one z. The middle of the quad is x = 1
    // at z = 2, which projects to 0.5, screen column 480.
    const LayerVertex quad[4] = {
        {-1, -1, 1, 0xFFFFFFFFu, 0, 1},
        {-1, 1, 1, 0xFFFFFFFFu, 0, 0},
        {3, 3, 3, 0xFFFFFFFFu, 1, 0},
        {3, -3, 3, 0xFFFFFFFFu, 1, 1},
    };
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LayerVertex)), D3D_OK);
    const ColorBuffer frame = readColorBuffer(device);
    // Interpolating u linearly on the screen would change colour at 320, so this pixel and the one
    // at 470 would come out green.
    EXPECT_EQ(hex(frame.at(330, 240)), hex(kRed));
    EXPECT_EQ(hex(frame.at(470, 240)), hex(kRed));
    EXPECT_EQ(hex(frame.at(490, 240)), hex(kGreen));
}

struct MipCase {
    // The level of detail is the base-2 logarithm of this, so 2 means level 1, 4 means level 2,
    // and values below 1 fall back to level 0.
    float texelsPerPixel; // minification of a 64×64 texture
    DWORD mipFilter;
    std::uint32_t expected;
    const char* what;
};

void PrintTo(const MipCase& c, std::ostream* os) {
    *os << c.what;
}

class MipTest : public DrawingTest, public ::testing::WithParamInterface<MipCase> {};

// Level 0 red, level 1 green, level 2 blue: the level of detail picks (and mixes) them.
TEST_P(MipTest, LevelOfDetailSelectsLevels) {
    const MipCase& c = GetParam();
    IDirect3DTexture9* texture = makeTexture(
        64, 64,
        [](unsigned, unsigned, DWORD level) {
            // Every level is a single colour, so filtering within a level changes nothing and the
            // pixel reveals just the levels used and their weights. Black from level 3 on would
            // darken the result if it were reached.
            return level == 0 ? kRed : level == 1 ? kGreen : level == 2 ? kBlue : 0xFF000000u;
        },
        0);
    device->SetTexture(0, texture);
    setFilters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, c.mipFilter);
    // The coordinates run far past 1, so the image has to repeat: 2 texels per pixel over 640
    // pixels is 1,280 texels, or u = 20 at the right edge.
    setAddress(D3DTADDRESS_WRAP);
    const float u = c.texelsPerPixel * kWidth / 64.0f;
    const float v = c.texelsPerPixel * kHeight / 64.0f;
    ASSERT_EQ(drawQuad(-1, -1, 1, 1, 0xFFFFFFFFu, 0, 0, u, v), D3D_OK);
    const std::uint32_t found = pixel(320, 240);
    EXPECT_TRUE(near(found, c.expected, 2)) << hex(found) << " instead of " << hex(c.expected);
}

// 2.828427 is about 2 to the power 1.5, half-way between levels 1 and 2. Linear mixing gives half
// green and half blue, 0x80 each within the tolerance, while the point filter is expected to
// settle on level 2.
INSTANTIATE_TEST_SUITE_P(
    Levels, MipTest,
    ::testing::Values(MipCase{0.5f, D3DTEXF_LINEAR, kRed, "magnified uses level 0"},
                      MipCase{2.0f, D3DTEXF_NONE, kRed, "no mip filter uses level 0"},
                      MipCase{2.0f, D3DTEXF_LINEAR, kGreen, "half size is level 1"},
                      MipCase{4.0f, D3DTEXF_POINT, kBlue, "quarter size is level 2"},
                      MipCase{2.828427f, D3DTEXF_LINEAR, 0xFF008080u,
                              "between levels 1 and 2 mixes them"},
                      MipCase{2.828427f, D3DTEXF_POINT, kBlue, "point takes the nearest level"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A small quad minified by 2.8 inside the texture (no addressing needed) mixes levels 1 and 2.
TEST_F(DrawingTest, TrilinearInsideTheTextureMixesTwoLevels) {
    // Unlike the tiled draws of the parameterised suite, the coordinates stay between 0.1 and 0.8,
    // so clamping does not alter any sample.
    IDirect3DTexture9* texture = makeTexture(
        64, 64,
        [](unsigned, unsigned, DWORD level) {
            return level == 0 ? kRed : level == 1 ? kGreen : level == 2 ? kBlue : 0xFF000000u;
        },
        0);
    device->SetTexture(0, texture);
    setFilters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    setAddress(D3DTADDRESS_CLAMP);
    // 16×16 pixels showing 0.7 of the texture: 44.8 texels over 16 pixels.
    ASSERT_EQ(drawQuad(clipX(300), clipY(316), clipX(316), clipY(300), 0xFFFFFFFFu, 0.1f, 0.1f,
                       0.8f, 0.8f),
              D3D_OK);
    // 2.8 texels per pixel give a level of detail of about 1.485, so level 2 gets 0.485 · 255,
    // rounded to 124, and level 1 the remaining 131: 0xFF00837C.
    const double lod = std::log2(0.7 * 64 / 16);
    const int blue = int(std::lround((lod - 1.0) * 255.0));
    const std::uint32_t expected =
        0xFF000000u | std::uint32_t(255 - blue) << 8 | std::uint32_t(blue);
    // The quad covers pixels 300 to 315 on both axes, so 300 and 315 are its outermost rows and
    // columns and the level must be the same there as in the middle.
    for (unsigned y : {300u, 308u, 315u}) {
        for (unsigned x : {300u, 308u, 315u}) {
            EXPECT_TRUE(near(pixel(x, y), expected, 2))
                << x << "," << y << ": " << hex(pixel(x, y)) << " instead of " << hex(expected);
        }
    }
}

} // namespace
} // namespace d3d9test
