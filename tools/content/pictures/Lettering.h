// Real lettering for the pictures: text set in a DejaVu font through SDL2_ttf, turned into a
// coverage mask that the painters colour and place on a canvas.
#pragma once

#include "tools/content/pictures/Canvas.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pictures {

struct FontFace {
    std::string file; // a file name inside the font folder, e.g. "DejaVuSans-Bold.ttf"
    int points;
};

// Text as coverage: 0 outside the letters, 1 inside, in between on anti-aliased edges.
struct TextMask {
    int width = 0;
    int height = 0;
    std::vector<float> coverage;
    float at(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height
                   ? 0.0f
                   : coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x)];
    }
};

class Lettering {
public:
    explicit Lettering(std::string fontFolder);
    ~Lettering();
    Lettering(const Lettering&) = delete;
    Lettering& operator=(const Lettering&) = delete;

    // Sets one line of UTF-8 text. Throws std::runtime_error when the font cannot be used.
    TextMask render(const FontFace& face, const std::string& text);

private:
    struct Fonts;
    std::unique_ptr<Fonts> fonts_;
};

// Colours a mask onto the canvas with its top-left corner at (x, y); `colour` gets canvas
// coordinates.
void drawText(Canvas& canvas, const TextMask& mask, int x, int y,
              const std::function<Rgb(int, int)>& colour, float opacity = 1.0f);
void drawText(Canvas& canvas, const TextMask& mask, int x, int y, Rgb colour, float opacity = 1.0f);

// A soft halo around the letters (the mask blurred by `radius` pixels), added as light.
void drawGlow(Canvas& canvas, const TextMask& mask, int x, int y, Rgb colour, int radius);

// Sets `text` centred horizontally on `centreX` with its box's middle at `centreY`, with a glow
// and a drop shadow; returns the mask so callers can reuse its size.
TextMask drawCentred(Canvas& canvas, Lettering& lettering, const FontFace& face,
                     const std::string& text, int centreX, int centreY,
                     const std::function<Rgb(int, int)>& colour, Rgb glow, int glowRadius);

} // namespace pictures
