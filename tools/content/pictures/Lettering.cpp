// SDL2_ttf set-up and text masks.
#include "tools/content/pictures/Lettering.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace pictures {

// Turns text into coverage masks with SDL2_ttf and lays those masks on a canvas as letters,
// shadows and halos. Opened fonts stay in this map, keyed by file and size, until the destructor
// closes them and shuts SDL2_ttf down. A mask returned by render() holds its own copy of the
// coverage, so it stays usable after the Lettering is gone. drawCentred() runs the whole path:
// render, shadow, optional glow, then letters.
struct Lettering::Fonts {
    std::string folder;
    std::map<std::pair<std::string, int>, TTF_Font*> open;
};

Lettering::Lettering(std::string fontFolder) : fonts_(std::make_unique<Fonts>()) {
    if (TTF_Init() != 0) {
        throw std::runtime_error(std::string("could not start the font renderer: ") +
                                 TTF_GetError());
    }
    fonts_->folder = std::move(fontFolder);
}

Lettering::~Lettering() {
    // Fonts have to be closed while SDL2_ttf is still running, so this loop comes before
    // TTF_Quit().
    for (auto& entry : fonts_->open) {
        TTF_CloseFont(entry.second);
    }
    TTF_Quit();
}

TextMask Lettering::render(const FontFace& face, const std::string& text) {
    // The reference points into the map, so assigning the opened font below also caches it. A new
    // key starts as null and stays null if opening fails, so a later call tries again.
    TTF_Font*& font = fonts_->open[{face.file, face.points}];
    if (!font) {
        const std::string path = fonts_->folder + "/" + face.file;
        font = TTF_OpenFont(path.c_str(), face.points);
        if (!font) {
            throw std::runtime_error("could not open the font " + path + ": " + TTF_GetError());
        }
    }
    // Blended rendering puts the anti-aliasing in the alpha channel. The white is dropped later;
    // the real colour arrives in drawText().
    SDL_Surface* rendered =
        TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!rendered) {
        throw std::runtime_error(std::string("could not set text: ") + TTF_GetError());
    }
    // This format fixes alpha in the top eight bits of each 32-bit pixel, which the shift by 24
    // below relies on.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!argb) {
        throw std::runtime_error(std::string("could not convert text: ") + SDL_GetError());
    }
    TextMask mask;
    mask.width = argb->w;
    mask.height = argb->h;
    mask.coverage.resize(static_cast<std::size_t>(mask.width) *
                         static_cast<std::size_t>(mask.height));
    const auto* bytes = static_cast<const Uint8*>(argb->pixels);
    for (int y = 0; y < mask.height; ++y) {
        // The pitch is in bytes and may be larger than four times the width, so each row is found
        // from the byte pointer.
        const auto* row =
            reinterpret_cast<const Uint32*>(bytes + static_cast<std::ptrdiff_t>(y) * argb->pitch);
        for (int x = 0; x < mask.width; ++x) {
            mask.coverage[static_cast<std::size_t>(y * mask.width + x)] =
                static_cast<float>(row[x] >> 24) / 255.0f;
        }
    }
    SDL_FreeSurface(argb);
    return mask;
}

void drawText(Canvas& canvas, const TextMask& mask, int x, int y,
              const std::function<Rgb(int, int)>& colour, float opacity) {
    for (int my = 0; my < mask.height; ++my) {
        for (int mx = 0; mx < mask.width; ++mx) {
            const float coverage = mask.at(mx, my);
            if (coverage > 0.0f) {
                // The colour function gets canvas coordinates, so a gradient is fixed to the
                // picture and not to the text box. Parts outside the canvas are dropped by
                // blend().
                canvas.blend(x + mx, y + my, colour(x + mx, y + my), coverage * opacity);
            }
        }
    }
}

void drawText(Canvas& canvas, const TextMask& mask, int x, int y, Rgb colour, float opacity) {
    drawText(
        canvas, mask, x, y, [colour](int, int) { return colour; }, opacity);
}

namespace {

// One pass of a running-sum box blur along rows (step 1) or columns (step = width).
void boxBlur(std::vector<float>& values, int count, int lines, int step, int lineStep, int radius) {
    // Results overwrite `values` in place, while the sum must still subtract original samples, so
    // each line is copied first.
    std::vector<float> line(static_cast<std::size_t>(count));
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        const std::size_t base = static_cast<std::size_t>(l) * static_cast<std::size_t>(lineStep);
        for (int i = 0; i < count; ++i) {
            line[static_cast<std::size_t>(i)] = values[base + static_cast<std::size_t>(i * step)];
        }
        float sum = 0.0f;
        for (int i = -radius; i <= radius; ++i) {
            if (i >= 0 && i < count) {
                sum += line[static_cast<std::size_t>(i)];
            }
        }
        for (int i = 0; i < count; ++i) {
            values[base + static_cast<std::size_t>(i * step)] = sum * scale;
            // Sliding the window one step drops its oldest sample and takes in the next, so the
            // cost per sample does not grow with the radius.
            const int leaving = i - radius, entering = i + radius + 1;
            if (leaving >= 0) {
                sum -= line[static_cast<std::size_t>(leaving)];
            }
            if (entering < count) {
                sum += line[static_cast<std::size_t>(entering)];
            }
        }
    }
}

} // namespace

void drawGlow(Canvas& canvas, const TextMask& mask, int x, int y, Rgb colour, int radius) {
    // Each of the two blur passes spreads light by `radius` pixels, so this border just holds the
    // whole halo. Radius 14 gives 28 extra pixels on every side.
    const int margin = 2 * radius;
    const int width = mask.width + 2 * margin, height = mask.height + 2 * margin;
    std::vector<float> halo(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int my = 0; my < mask.height; ++my) {
        for (int mx = 0; mx < mask.width; ++mx) {
            halo[static_cast<std::size_t>((my + margin) * width + mx + margin)] = mask.at(mx, my);
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        boxBlur(halo, width, height, 1, width, radius);
        boxBlur(halo, height, width, width, 1, radius);
    }
    for (int hy = 0; hy < height; ++hy) {
        for (int hx = 0; hx < width; ++hx) {
            // Taking the margin off again lines the halo up with letters drawn at (x, y).
            canvas.add(x + hx - margin, y + hy - margin,
                       colour * halo[static_cast<std::size_t>(hy * width + hx)]);
        }
    }
}

TextMask drawCentred(Canvas& canvas, Lettering& lettering, const FontFace& face,
                     const std::string& text, int centreX, int centreY,
                     const std::function<Rgb(int, int)>& colour, Rgb glow, int glowRadius) {
    TextMask mask = lettering.render(face, text);
    const int x = centreX - mask.width / 2;
    const int y = centreY - mask.height / 2;
    // The shadow offset grows with the type size: 84 points gives 3 pixels, 18 points the minimum
    // of 2.
    const int shadow = std::max(2, face.points / 24);
    // The order matters: the glow adds its light over the shadow, and the letters go last so that
    // they cover both.
    drawText(canvas, mask, x + shadow, y + shadow, Rgb{0, 0, 0}, 0.6f);
    if (glowRadius > 0) {
        drawGlow(canvas, mask, x, y, glow, glowRadius);
    }
    drawText(canvas, mask, x, y, colour);
    return mask;
}

} // namespace pictures
