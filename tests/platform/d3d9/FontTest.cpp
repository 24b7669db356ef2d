// The D3DX font stand-in on a headless device: glyphs land inside the rectangle in the asked
// colour, the rectangle clips, the colour's alpha scales the coverage, unknown faces fail, and
// the font library is not left started.
#include "platform/d3d9/D3DXFont.h"

#include "DeviceFixture.h"

#include <SDL_ttf.h>

namespace {

using d3d9test::DeviceTest;

// Each test starts with a live font, its metrics and a target cleared to opaque black, which is
// the background that inked counts against.
class FontTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A failed creation ends SetUp here, before font is used, and the test body is skipped;
        // TearDown still runs, hence its null check.
        ASSERT_EQ(D3DXCreateFontA(device, 11, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH,
                                  "DejaVu Sans Mono", &font),
                  D3D_OK);
        ASSERT_TRUE(font->GetTextMetricsA(&metrics));
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }
    void TearDown() override {
        if (font != nullptr) {
            // A count of 0 shows that drawing and measuring left no extra reference behind. The
            // font goes before the base class tears down the device it was made from.
            EXPECT_EQ(font->Release(), 0u);
        }
        DeviceTest::TearDown();
    }

    // The pixels of the rectangle [left, right) × [top, bottom) that are not black.
    int inked(int left, int top, int right, int bottom) {
        const platform::d3d9::ColorBuffer buffer = platform::d3d9::readColorBuffer(device);
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                // The alpha byte is masked off because the cleared background is 0xFF000000 and
                // would otherwise count as ink.
                count += (buffer.at(x, y) & 0x00FFFFFFu) != 0 ? 1 : 0;
            }
        }
        return count;
    }

    ID3DXFont* font = nullptr;
    TEXTMETRICA metrics{};
};

TEST_F(FontTest, AMonospacedFaceOfTheAskedHeight) {
    EXPECT_GE(metrics.tmHeight, 11);
    EXPECT_LE(metrics.tmHeight, 16);
    EXPECT_GE(metrics.tmAveCharWidth, 5);
    EXPECT_LE(metrics.tmAveCharWidth, 9);
}

TEST_F(FontTest, GlyphsLandInsideTheirRectangleInTheirColour) {
    // The face is monospaced, so three characters need three average widths: at a width of 7 the
    // rectangle covers columns 100 to 120.
    RECT rect{100, 50, 100 + 3 * metrics.tmAveCharWidth, 50 + metrics.tmHeight};
    EXPECT_EQ(font->DrawTextA(nullptr, "M#M", -1, &rect, DT_LEFT | DT_SINGLELINE, 0xFFFF0000),
              metrics.tmHeight);
    EXPECT_GT(inked(rect.left, rect.top, rect.right, rect.bottom), 30);
    // The rectangle is part of the screen, so equal counts mean that no pixel outside it was
    // touched.
    EXPECT_EQ(inked(0, 0, 640, 480), inked(rect.left, rect.top, rect.right, rect.bottom))
        << "nothing outside the rectangle";
    // Full coverage somewhere in the middle of the M's strokes gives the exact colour.
    const platform::d3d9::ColorBuffer buffer = platform::d3d9::readColorBuffer(device);
    bool pureRed = false;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            pureRed = pureRed || buffer.at(x, y) == 0xFFFF0000u;
            // Red over black at partial coverage only lowers the red byte, so green and blue must
            // stay 0 even on glyph edges.
            EXPECT_EQ(buffer.at(x, y) & 0x0000FFFFu, 0u) << "only red was blended in";
        }
    }
    EXPECT_TRUE(pureRed);
}

TEST_F(FontTest, TheRectangleClipsAndTransparentInkDrawsNothing) {
    // Room for one character out of eight, so the rest must be cut off at the right edge.
    RECT narrow{10, 10, 10 + metrics.tmAveCharWidth, 10 + metrics.tmHeight};
    font->DrawTextA(nullptr, "MMMMMMMM", 8, &narrow, DT_LEFT, 0xFFFFFFFF);
    EXPECT_GT(inked(narrow.left, narrow.top, narrow.right, narrow.bottom), 0);
    EXPECT_EQ(inked(0, 0, 640, 480), inked(narrow.left, narrow.top, narrow.right, narrow.bottom));

    // The text starts ten pixels from the buffer's right and bottom edges, so four glyphs overrun
    // the buffer as well as the one-pixel rectangle.
    RECT unclipped{630, 470, 631, 471};
    font->DrawTextA(nullptr, "MMMM", -1, &unclipped, DT_NOCLIP, 0xFFFFFFFF);
    EXPECT_GT(inked(630, 470, 640, 480), 0) << "DT_NOCLIP draws to the buffer's edge";

    // No earlier draw reaches this area, so a count of 0 is down to the zero alpha.
    RECT clear{300, 300, 400, 320};
    font->DrawTextA(nullptr, "MMMM", -1, &clear, DT_LEFT, 0x00FFFFFF);
    EXPECT_EQ(inked(300, 300, 400, 320), 0);
    EXPECT_EQ(font->DrawTextA(nullptr, nullptr, -1, &clear, DT_LEFT, 0xFFFFFFFF), 0);
}

TEST_F(FontTest, LeavesTheFontLibraryAsItFoundIt) {
    // The fixture's font is still alive here, so the library must be shut down even while a font
    // is held.
    EXPECT_EQ(TTF_WasInit(), 0);
}

TEST_F(FontTest, UnknownFacesAndBadArgumentsAreRefused) {
    ID3DXFont* other = nullptr;
    EXPECT_EQ(D3DXCreateFontA(device, 11, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "No Such Face",
                              &other),
              D3DXERR_FONTNOTFOUND);
    EXPECT_EQ(other, nullptr);
    // The face is one that SetUp opens successfully, so the refusal comes from the height of 0.
    EXPECT_EQ(D3DXCreateFontA(device, 0, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "DejaVu Sans Mono",
                              &other),
              D3DERR_INVALIDCALL);
}

} // namespace
