// The image layer drawn by the software device on a headless 640×480 back buffer, checked by
// its pixels: exact where the layer promises exactness, within ±1 where blending rounds.
#include "app/ImageLayer.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/d3d9/D3D9Readback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>

namespace {

using platform::d3d9::ColorBuffer;
using platform::d3d9::readColorBuffer;

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

class LayerPixels : public ::testing::Test {
protected:
    // One device serves all tests of the suite. Its render states outlast each test, so a test
    // must not count on fresh defaults.
    static void SetUpTestSuite() {
        windowless.emplace(kWidth, kHeight);
        device = windowless->get();
        g_device = device;
    }
    static void TearDownTestSuite() {
        windowless.reset();
        g_device = nullptr;
    }
    void SetUp() override {
        // The samplers as the demo sets them.
        for (DWORD stage = 0; stage < 8; ++stage) {
            // Linear filtering mixes neighbours whenever a sample misses a texel's centre. The
            // exact comparison of the full-size image therefore holds only if the layer's
            // half-texel offsets are right.
            device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
    }

    // A texture whose texel (x, y) is texel(x, y), A8R8G8B8.
    static std::unique_ptr<engine::Texture>
    makeTexture(UINT width, UINT height, const std::function<std::uint32_t(UINT, UINT)>& texel) {
        auto texture = std::make_unique<engine::Texture>();
        EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        &texture->d3dTexture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->d3dTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y) {
            // Pitch is the length of a row in bytes and may be more than width * 4, so the row's
            // address is computed in bytes before the cast to 32-bit texels.
            auto* row =
                reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(locked.pBits) +
                                                 static_cast<std::size_t>(y) * locked.Pitch);
            for (UINT x = 0; x < width; ++x) {
                row[x] = texel(x, y);
            }
        }
        texture->d3dTexture->UnlockRect(0);
        return texture;
    }
    // As large as the back buffer, though with a single colour neither filtering nor a texture
    // offset can change a pixel.
    static std::unique_ptr<engine::Texture> solid(std::uint32_t colour) {
        return makeTexture(kWidth, kHeight, [colour](UINT, UINT) { return colour; });
    }

    // Clears to the colour and runs the drawing inside a scene; returns the picture.
    static ColorBuffer render(std::uint32_t background, const std::function<void()>& drawing) {
        // Colour, depth and stencil are all cleared, so nothing of the previous picture can affect
        // this one. The buffer is read only after EndScene, when the drawing is complete.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, background,
                      1.0f, 0);
        device->BeginScene();
        drawing();
        device->EndScene();
        return readColorBuffer(device);
    }

    static std::uint32_t rgb(const ColorBuffer& buffer, unsigned x, unsigned y) {
        // Only the colour is compared; the top byte of the back buffer carries no promise.
        return buffer.at(x, y) & 0x00FFFFFFu;
    }

    static inline std::optional<platform::d3d9::WindowlessDevice> windowless;
    static inline IDirect3DDevice9* device = nullptr;
};

TEST_F(LayerPixels, ImageOfTheBackBuffersSizeIsReproducedPixelForPixel) {
    auto texel = [](UINT x, UINT y) {
        // A pattern that varies strongly from texel to texel, so a shift by one pixel or any
        // filtering shows at once. The multiplication wraps at 32 bits as unsigned arithmetic
        // does: for (1, 0) it gives 0x9E3779B1, whose low 24 bits make the colour 0x3779B1.
        const std::uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (x * y);
        return 0xFF000000u | (h & 0x00FFFFFFu);
    };
    auto texture = makeTexture(kWidth, kHeight, texel);
    ImageLayer layer(texture.get(), 1.0f);
    const ColorBuffer picture =
        render(0xFF000000, [&] { layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f); });
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    int wrong = 0;
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            if (rgb(picture, x, y) != (texel(x, y) & 0x00FFFFFFu)) {
                // Every wrong pixel is counted but only three are described, as a shifted picture
                // could otherwise print some 300,000 lines.
                if (++wrong <= 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                                  << rgb(picture, x, y) << ", image 0x" << texel(x, y);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(LayerPixels, EqualCornerOffsetsResizeTheQuad) {
    auto white = solid(0xFFFFFFFF);
    ImageLayer layer(white.get(), 1.0f);
    for (float& offset : layer.cornerOffsets) {
        // The half-edge becomes 1 - 0.5 = 0.5 at each corner, so the quad shrinks evenly about the
        // centre.
        offset = -0.5f;
    }
    const ColorBuffer half =
        render(0xFF000000, [&] { layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f); });
    // Half-edge 0.5 covers clip −0.5…0.5: pixel columns 160…479 and rows 120…359.
    struct Probe {
        unsigned x, y;
        bool covered;
    };
    // The first four probes are the covered corners. Four of the uncovered ones lie a single pixel
    // beyond the left, top, right and bottom edge, so an error of one pixel on any side is caught.
    const Probe probes[] = {{160, 120, true},  {479, 120, true},  {160, 359, true},
                            {479, 359, true},  {320, 240, true},  {159, 120, false},
                            {160, 119, false}, {480, 359, false}, {479, 360, false},
                            {0, 0, false},     {639, 479, false}};
    for (const Probe& p : probes) {
        EXPECT_EQ(rgb(half, p.x, p.y), p.covered ? 0xFFFFFFu : 0u)
            << "pixel (" << p.x << ", " << p.y << ")";
    }
    int covered = 0;
    for (std::uint32_t pixel : half.pixels) {
        covered += (pixel & 0x00FFFFFFu) == 0xFFFFFFu ? 1 : 0;
    }
    // The total finds what the probes can miss, such as a gap along the diagonal between the two
    // triangles.
    EXPECT_EQ(covered, 320 * 240);

    for (float& offset : layer.cornerOffsets) {
        // Half-edge 1.25 reaches beyond the screen on all sides; the part outside is clipped and
        // the outermost pixels must still be covered.
        offset = 0.25f;
    }
    const ColorBuffer larger =
        render(0xFF000000, [&] { layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f); });
    EXPECT_EQ(rgb(larger, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(rgb(larger, 639, 479), 0xFFFFFFu);
}

TEST_F(LayerPixels, ScrollingStripEdgesMeetTheCentreColumn) {
    auto white = solid(0xFFFFFFFF);
    ImageLayer layer(white.get(), 1.0f);
    struct Case {
        const char* what;
        float scroll;
        bool leftHalfCovered;
    };
    // At scroll -1 the strip spans -32 to 0 and covers columns 0 to 319; at scroll 0 it spans 0 to
    // 32 and covers 320 to 639. Columns 319 and 320 lie on either side of the centre line, so an
    // edge off by one pixel fails in one of the cases.
    const Case cases[] = {{"scroll -1: right edge on the centre line", -1.0f, true},
                          {"scroll 0: left edge on the centre line", 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ColorBuffer picture = render(0xFF000000, [&] { layer.drawScrolling(c.scroll); });
        for (unsigned y : {0u, 240u, 479u}) {
            EXPECT_EQ(rgb(picture, 0, y), c.leftHalfCovered ? 0xFFFFFFu : 0u);
            EXPECT_EQ(rgb(picture, 319, y), c.leftHalfCovered ? 0xFFFFFFu : 0u);
            EXPECT_EQ(rgb(picture, 320, y), c.leftHalfCovered ? 0u : 0xFFFFFFu);
            EXPECT_EQ(rgb(picture, 639, y), c.leftHalfCovered ? 0u : 0xFFFFFFu);
        }
        // Starts as TRUE so that the check cannot pass on the variable's initial value alone.
        DWORD blending = TRUE;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
        EXPECT_EQ(blending, static_cast<DWORD>(FALSE));
    }
}

TEST_F(LayerPixels, AdditiveFlashAddsItsOpacityOfWhite) {
    auto white = solid(0xFFFFFFFF);
    ImageLayer flash(white.get(), 1.0f);
    struct Case {
        float opacity;
        int added; // to each channel of the background
    };
    // The result is white * alpha + background * 1. Opacity 0.5 gives a factor alpha of 127, so
    // 127 is added to each channel; above 1 and below 0 the opacity is limited, so 2 acts as 1 and
    // -1 adds nothing.
    const Case cases[] = {{0.5f, 127}, {1.0f, 255}, {2.0f, 255}, {-1.0f, 0}, {0.0f, 0}};
    constexpr int background = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        const ColorBuffer picture = render(
            0xFF101010, [&] { flash.draw(D3DBLEND_SRCALPHA, D3DBLEND_ONE, c.opacity, 0.0f); });
        DWORD factor = 0;
        device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
        if (c.opacity == 0.5f) {
            EXPECT_EQ(factor, 0x7F000000u);
        }
        // Sums saturate at 255: 16 + 127 = 143 for opacity 0.5, but 16 + 255 stays at 255.
        const int expected = std::min(background + c.added, 255);
        for (unsigned x : {0u, 320u, 639u}) {
            const std::uint32_t pixel = rgb(picture, x, 240);
            // The shifts pick blue, green and red in turn. Each is allowed to be off by 1 because
            // blending may round either way.
            for (int shift : {0, 8, 16}) {
                const int channel = static_cast<int>((pixel >> shift) & 0xFF);
                EXPECT_NEAR(channel, expected, 1) << "pixel 0x" << std::hex << pixel;
            }
        }
        DWORD blending = TRUE;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
        EXPECT_EQ(blending, static_cast<DWORD>(FALSE)) << "blending is off after the draw";
    }
}

TEST_F(LayerPixels, OnlyOneZeroDrawsWithoutBlending) {
    // Red with alpha 0: without blending it shows; any blend pair here keeps the background.
    auto clearRed = solid(0x00FF0000);
    ImageLayer layer(clearRed.get(), 1.0f);
    struct Case {
        D3DBLEND src, dest;
        std::uint32_t expected;
    };
    // The source alpha is 0 * 1 = 0. With inverse source alpha the result is red * 0 + background
    // * 1, and the other two blending pairs also drop the red and keep the background whole. Only
    // the unblended pair ignores alpha and shows red.
    const Case cases[] = {{D3DBLEND_ONE, D3DBLEND_ZERO, 0xFF0000u},
                          {D3DBLEND_ZERO, D3DBLEND_ONE, 0x204060u},
                          {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x204060u},
                          {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x204060u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + "," + std::to_string(c.dest));
        const ColorBuffer picture =
            render(0xFF204060, [&] { layer.draw(c.src, c.dest, 1.0f, 0.0f); });
        // The two pixels lie on different sides of the quad's diagonal, so both triangles of the
        // fan are checked.
        EXPECT_EQ(rgb(picture, 100, 100), c.expected);
        EXPECT_EQ(rgb(picture, 600, 400), c.expected);
    }
}

TEST_F(LayerPixels, TextureAngleTurnsThePictureAboutItsCentre) {
    constexpr std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF,
                            white = 0xFFFFFFFF;
    // The small texture is stretched to 10 by 7.5 pixels a texel. The probes lie in the middle of
    // each quadrant, far from the borders where filtering mixes two colours.
    auto quadrants = makeTexture(64, 64, [&](UINT x, UINT y) {
        if (y < 32) {
            return x < 32 ? red : green;
        }
        return x < 32 ? blue : white;
    });
    ImageLayer layer(quadrants.get(), 1.0f);
    struct Probe {
        const char* where;
        unsigned x, y;
        std::uint32_t straight, turned;
    };
    // The angle turns the texture coordinates, not the quad. At top-left, (u, v) is about (0.25,
    // 0.25), so its distance from the centre is (-0.25, -0.25); a quarter turn makes that (0.25,
    // -0.25), and the sample comes from (0.75, 0.25), the green quadrant. On screen the picture
    // thus appears turned counterclockwise.
    const Probe probes[] = {{"top-left", 160, 120, red, green},
                            {"top-right", 480, 120, green, white},
                            {"bottom-right", 480, 360, white, blue},
                            {"bottom-left", 160, 360, blue, red}};
    const ColorBuffer straight =
        render(0xFF000000, [&] { layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, 0.0f); });
    const ColorBuffer turned = render(0xFF000000, [&] {
        layer.draw(D3DBLEND_ONE, D3DBLEND_ZERO, 1.0f, std::numbers::pi_v<float> / 2.0f);
    });
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.where);
        EXPECT_EQ(rgb(straight, p.x, p.y), p.straight & 0x00FFFFFFu);
        EXPECT_EQ(rgb(turned, p.x, p.y), p.turned & 0x00FFFFFFu);
    }
}

} // namespace
