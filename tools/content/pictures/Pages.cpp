// Lettered pictures. Text is set in DejaVu Sans and Serif; sizes shrink to fit where a line
// could overflow.
#include "tools/content/pictures/Pages.h"

#include "tools/content/pictures/Backgrounds.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pictures {
namespace {

// Composes the lettered pictures by painting a background, usually dimming it, and then setting
// text over it with a shared Lettering. Most text goes through drawCentred(), with fitted()
// choosing a size where a line might be too wide; the banner and the credits table place their
// masks themselves. Drawing order is the layering, so moving a darken, filter or vignette call
// past a text call changes whether it affects the letters. A font file that cannot be opened makes
// render() throw, which ends the page.
const std::string kBold = "DejaVuSans-Bold.ttf";
const std::string kLight = "DejaVuSans-ExtraLight.ttf";
const std::string kSerifItalic = "DejaVuSerif-Italic.ttf";
const std::string kMono = "DejaVuSansMono.ttf";

constexpr int kCentreX = kScreenWidth / 2;
constexpr int kCentreY = kScreenHeight / 2;

// The largest size up to `points` at which `text` fits in `maxWidth` pixels.
FontFace fitted(Lettering& lettering, const std::string& file, const std::string& text, int points,
                int maxWidth) {
    FontFace face{file, points};
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Measuring sets the text in full, and the Lettering keeps a font open for each size
        // tried.
        const int width = lettering.render(face, text).width;
        if (width <= maxWidth) {
            break;
        }
        face.points = std::max(8, face.points * maxWidth / width - 1);
    }
    return face;
}

// Rows above y0 take the top colour and rows below y1 the bottom one. The two rows must differ,
// since their distance is the divisor. Between 60 and 220, row 140 gets an even mix. The colours
// are captured by value because the function outlives this call.
std::function<Rgb(int, int)> verticalGradient(Rgb top, Rgb bottom, int y0, int y1) {
    return [=](int, int y) {
        return mix(
            top, bottom,
            std::clamp(static_cast<float>(y - y0) / static_cast<float>(y1 - y0), 0.0f, 1.0f));
    };
}

// Wraps a flat colour as the per-pixel function that drawCentred() takes.
std::function<Rgb(int, int)> solid(Rgb colour) {
    return [colour](int, int) { return colour; };
}

// Scales everything drawn so far, so it is called before the lettering to keep the text at full
// brightness.
void darken(Canvas& canvas, float keep) {
    canvas.filter([keep](int, int, Rgb pixel) { return pixel * keep; });
}

// A thin horizontal rule that fades out towards its ends.
void rule(Canvas& canvas, int y, int halfWidth, Rgb colour) {
    // Opacity falls in a straight line from 1 at the centre to 0 at both ends: with a half width
    // of 260, a pixel 130 from the centre gets 0.5. The half width must be above zero because it
    // is the divisor.
    for (int x = kCentreX - halfWidth; x <= kCentreX + halfWidth; ++x) {
        const float fade =
            1.0f - std::fabs(static_cast<float>(x - kCentreX)) / static_cast<float>(halfWidth);
        canvas.blend(x, y, colour, fade);
        // A second row at half strength softens the lower edge.
        canvas.blend(x, y + 1, colour, fade * 0.5f);
    }
}

void drawTitleWord(Canvas& canvas, Lettering& lettering, int centreY) {
    const std::string title = "GRUMBLEFERN";
    const FontFace face = fitted(lettering, kBold, title, 84, 580);
    // The gradient spans the fitted size and not the requested 84 points, so it still covers the
    // word after shrinking.
    drawCentred(canvas, lettering, face, title, kCentreX, centreY,
                verticalGradient(hex(0xA8F4FF), hex(0xFF4FD8), centreY - face.points / 2,
                                 centreY + face.points / 2),
                hex(0x6A3CFF) * 0.8f, 14);
}

} // namespace

Canvas introPage(Lettering& lettering) {
    Canvas canvas = starfield(kScreenWidth, kScreenHeight, 0x1A7B0);
    canvas.filter([](int, int y, Rgb pixel) {
        // The backdrop is added to the starfield rather than mixed over it, so the stars keep
        // their light.
        return pixel + mix(hex(0x0A0618), hex(0x1B0B2E), static_cast<float>(y) / kScreenHeight);
    });
    drawTitleWord(canvas, lettering, kCentreY - 30);
    drawCentred(canvas, lettering, {kMono, 18}, "loading", kCentreX, kCentreY + 60,
                solid(hex(0x9A8FB8)), {}, 0);
    canvas.fillRect(kCentreX - 120, kCentreY + 86, kCentreX + 120, kCentreY + 88, hex(0x5B4A86));
    // Coming last, the vignette also acts on the words and the bar; the title pages apply it
    // before their text.
    vignette(canvas, 0.4f);
    return canvas;
}

// Pages 1 and 2 have their own branches; any other number gets the third page.
Canvas titlePage(Lettering& lettering, int page) {
    if (page == 1) {
        Canvas canvas = plasma(kScreenWidth, kScreenHeight, 0.6f);
        darken(canvas, 0.35f);
        vignette(canvas, 0.5f);
        const std::string line = "our own tools";
        drawCentred(canvas, lettering, fitted(lettering, kBold, line, 64, 560), line, kCentreX,
                    kCentreY - 30, verticalGradient(hex(0xFFFFFF), hex(0xFFD27A), 180, 240),
                    hex(0xFF8A3C) * 0.6f, 10);
        drawCentred(canvas, lettering, {kSerifItalic, 40}, "present", kCentreX, kCentreY + 45,
                    solid(hex(0xF3E9FF)), hex(0xB06CFF) * 0.5f, 8);
        return canvas;
    }
    if (page == 2) {
        Canvas canvas = starburst(0);
        darken(canvas, 0.3f);
        vignette(canvas, 0.5f);
        rule(canvas, kCentreY - 62, 260, hex(0xA8F4FF));
        drawTitleWord(canvas, lettering, kCentreY);
        rule(canvas, kCentreY + 60, 260, hex(0xFF4FD8));
        drawCentred(canvas, lettering, {kLight, 26}, "a real-time demo", kCentreX, kCentreY + 92,
                    solid(hex(0xE8E0FF)), {}, 0);
        return canvas;
    }
    Canvas canvas = plasma(kScreenWidth, kScreenHeight, 2.4f);
    darken(canvas, 0.3f);
    vignette(canvas, 0.5f);
    // render() reads its text as UTF-8, so the compiler must encode these character escapes as
    // UTF-8 in the program.
    drawCentred(canvas, lettering, {kLight, 30}, "music \u00B7 pictures \u00B7 sync", kCentreX,
                kCentreY - 70, solid(hex(0xE6F7FF)), {}, 0);
    const std::string line = "640 \u00D7 480";
    drawCentred(canvas, lettering, fitted(lettering, kBold, line, 96, 560), line, kCentreX,
                kCentreY + 5,
                verticalGradient(hex(0xFFF6A8), hex(0xFF6A3D), kCentreY - 40, kCentreY + 45),
                hex(0xFF6A3D) * 0.6f, 12);
    drawCentred(canvas, lettering, {kMono, 22}, "made entirely at build time", kCentreX,
                kCentreY + 85, solid(hex(0xB8E8FF)), {}, 0);
    return canvas;
}

Canvas typographyPage(Lettering& lettering) {
    Canvas canvas(kScreenWidth, kScreenHeight);
    canvas.shade([](int x, int y) {
        // Pixels with equal x + y share a colour, which makes diagonal stripes 24 pixels wide
        // along a row: sums 0 to 23 take the first colour, 24 to 47 the second.
        const bool stripe = ((x + y) / 24) % 2 == 0;
        return stripe ? hex(0x1E1035) : hex(0x2A1748);
    });
    // Each word is fitted by itself, so the two can end up at different sizes.
    const FontFace top = fitted(lettering, kBold, "PLUM", 190, 600);
    const FontFace bottom = fitted(lettering, kBold, "WHIST", 190, 600);
    drawCentred(canvas, lettering, top, "PLUM", kCentreX, 140,
                verticalGradient(hex(0xFFE066), hex(0xFF5E5B), 60, 220), hex(0xFF5E5B) * 0.5f, 16);
    drawCentred(canvas, lettering, bottom, "WHIST", kCentreX, 345,
                verticalGradient(hex(0x7AF8FF), hex(0x5B6CFF), 265, 425), hex(0x5B6CFF) * 0.5f, 16);
    vignette(canvas, 0.35f);
    return canvas;
}

Canvas countdownPage(Lettering& lettering, int step) {
    Canvas canvas = starburst(step);
    // The step is not checked: 0 to 4 give the digits 5 to 1, and the same step selects the
    // starburst behind them.
    const std::string digit = std::to_string(5 - step);
    drawCentred(canvas, lettering, {kBold, 330}, digit, kCentreX, kCentreY,
                verticalGradient(hex(0xFFFFFF), hex(0xFFE9A8), 80, 400), hex(0xFFFFFF) * 0.7f, 22);
    return canvas;
}

Canvas bannerStrip(Lettering& lettering) {
    constexpr int kWidth = kScreenWidth * kBannerScreens;
    Canvas canvas = starfield(kWidth, kScreenHeight, 0xBA77E4);
    // Sky bands whose hue drifts along the strip, with copper bars at the top and bottom.
    canvas.filter([](int x, int y, Rgb stars) {
        const float along = static_cast<float>(x) / kWidth;
        const float fy = static_cast<float>(y) / kScreenHeight;
        // Hues run past 1 along the strip, from 0.72 to 1.12 at the top, which hsv() accepts
        // because hue is in turns.
        const Rgb sky =
            mix(hsv(0.72f + along * 0.4f, 0.8f, 0.18f), hsv(0.9f + along * 0.4f, 0.7f, 0.35f), fy);
        float copper = 0.0f;
        for (float centre : {38.0f, 442.0f}) {
            // Each bar peaks on its centre row and fades to nothing 14 rows away: around 38, row
            // 45 gets 0.5 and row 52 gets 0. The bars are too far apart to overlap.
            copper += std::max(0.0f, 1.0f - std::fabs(static_cast<float>(y) - centre) / 14.0f);
        }
        return sky + stars * 0.8f + hsv(along * 3.0f, 0.6f, 1.0f) * copper;
    });
    const std::string text =
        "ZWOOOOOOOOOOOOOOOSH  \u2022  GRUMBLEFERN  \u2022  code, music and pictures "
        "made by our own tools  \u2022  greetings to everyone who builds things "
        "from scratch  \u2022";
    // The limit leaves 400 pixels free. With the text starting at 160, a line that just fits ends
    // 240 pixels before the right edge.
    const FontFace face = fitted(lettering, kBold, text, 150, kWidth - 400);
    const TextMask mask = lettering.render(face, text);
    const int left = 160;
    const int baseTop = kCentreY - mask.height / 2;
    // A sine scroller: each column of the lettering rides its own height on a slow wave.
    auto waveAt = [](int x) { return static_cast<int>(std::lround(48.0 * std::sin(x * 0.0042))); };
    for (int mx = 0; mx < mask.width; ++mx) {
        const int x = left + mx;
        const int lift = waveAt(x);
        // The hue makes a full turn every 2600 pixels, with the bottom of the letters 0.15 of a
        // turn ahead of the top.
        const Rgb top = hsv(static_cast<float>(x) / 2600.0f, 0.35f, 1.0f);
        const Rgb bottom = hsv(static_cast<float>(x) / 2600.0f + 0.15f, 0.95f, 1.0f);
        for (int my = 0; my < mask.height; ++my) {
            const float coverage = mask.at(mx, my);
            if (coverage <= 0.0f) {
                continue;
            }
            const int y = baseTop + my + lift;
            // The shadow lands six columns to the right, in a column not yet lettered, so letters
            // drawn later cover it. Walking the columns from right to left would darken finished
            // letters.
            canvas.blend(x + 6, y + 6, Rgb{0, 0, 0}, coverage * 0.55f);
            // Measured inside the mask and not on the canvas, so the gradient rides the wave with
            // its column.
            const float t = static_cast<float>(my) / static_cast<float>(mask.height);
            canvas.blend(x, y, mix(top, bottom, t), coverage);
        }
    }
    return canvas;
}

Canvas creditsPage(Lettering& lettering) {
    Canvas canvas = julia();
    darken(canvas, 0.22f);
    drawTitleWord(canvas, lettering, 84);
    drawCentred(canvas, lettering, {kLight, 28}, "code, music and pictures", kCentreX, 168,
                solid(hex(0xFFFFFF)), {}, 0);
    drawCentred(canvas, lettering, {kLight, 28}, "generated by our own tools", kCentreX, 206,
                solid(hex(0xFFFFFF)), {}, 0);
    rule(canvas, 240, 220, hex(0xFF4FD8));
    const std::pair<const char*, const char*> lines[] = {
        {"music", "synthesised at build time"},
        {"pictures", "drawn at build time"},
        {"sync", "eight rows to a beat"},
        {"lettering", "DejaVu fonts"},
    };
    // Rows start at 276 and step by 36, so the fourth begins at 384, above the closing line
    // centred on 440.
    int y = 276;
    for (const auto& [role, what] : lines) {
        const TextMask roleMask = lettering.render({kBold, 20}, role);
        const TextMask whatMask = lettering.render({kMono, 20}, what);
        constexpr int kColumnGap = 230; // x where the roles end and the descriptions begin
        // The role is right-aligned by subtracting its width: it ends at 218 and the description
        // starts at 242. Here y is the top of the text box, not its middle as in drawCentred().
        drawText(canvas, roleMask, kColumnGap - 12 - roleMask.width, y, hex(0xA8F4FF));
        drawText(canvas, whatMask, kColumnGap + 12, y, hex(0xF0E8FF));
        y += 36;
    }
    drawCentred(canvas, lettering, {kSerifItalic, 24}, "thanks for watching", kCentreX, 440,
                solid(hex(0xFFD27A)), hex(0xFF8A3C) * 0.4f, 6);
    return canvas;
}

} // namespace pictures
