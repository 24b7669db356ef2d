// Canvas drawing primitives and PNG output.
#include "tools/content/pictures/Canvas.h"

#include <SDL.h>
#include <SDL_image.h>

#include <memory>
#include <numbers>
#include <stdexcept>

namespace pictures {

// Builds float colours, blends shapes into a canvas and writes the result as a 24-bit PNG.
// Rectangles, circles and lines work out a coverage or opacity for each pixel and hand it to
// `blend`, which does the bounds check and the mixing; `add` checks bounds itself and sums light.
// Channels may leave the range 0 to 1 while drawing, because only `savePng` clamps them.
Rgb hsv(float hue, float saturation, float value) {
    const float h = (hue - std::floor(hue)) * 6.0f;
    // A tiny negative hue can round up to exactly 1 after wrapping, making h equal 6; the
    // remainder sends it back to sector 0.
    const int sector = static_cast<int>(h) % 6;
    const float f = h - std::floor(h);
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - saturation * f);
    const float t = value * (1.0f - saturation * (1.0f - f));
    switch (sector) {
    case 0:
        return {value, t, p};
    case 1:
        return {q, value, p};
    case 2:
        return {p, value, t};
    case 3:
        return {p, q, value};
    case 4:
        return {t, p, value};
    default:
        return {value, p, q};
    }
}

// Each channel swings around `a` by `b`, with `c` cycles per unit of t and a starting offset `d`.
// With a = b = 0.5, c = 1 and d = 0, t = 0 gives 1 and t = 0.5 gives 0. Nothing is clamped, so a +
// b above 1 overshoots.
Rgb cosinePalette(float t, Rgb a, Rgb b, Rgb c, Rgb d) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    return {a.r + b.r * std::cos(kTwoPi * (c.r * t + d.r)),
            a.g + b.g * std::cos(kTwoPi * (c.g * t + d.g)),
            a.b + b.b * std::cos(kTwoPi * (c.b * t + d.b))};
}

// Takes 0xRRGGBB and ignores higher bits: 0xFF6A3D becomes about (1, 0.416, 0.239).
Rgb hex(unsigned rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f};
}

// Both sizes are widened before multiplying, so the product cannot overflow int. They must not be
// negative, as the cast would turn them into huge counts.
Canvas::Canvas(int width, int height, Rgb fill)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

void Canvas::blend(int x, int y, Rgb colour, float opacity) {
    if (!contains(x, y) || opacity <= 0.0f) {
        return;
    }
    Rgb& pixel = at(x, y);
    // Opacity is capped at 1 so that mixing cannot overshoot `colour`.
    pixel = mix(pixel, colour, std::min(opacity, 1.0f));
}

void Canvas::add(int x, int y, Rgb light) {
    if (contains(x, y)) {
        at(x, y) = at(x, y) + light;
    }
}

// `x1` and `y1` are exclusive: 0 to 10 fills ten columns. Reversed or empty ranges draw nothing.
void Canvas::fillRect(int x0, int y0, int x1, int y1, Rgb colour, float opacity) {
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) {
            blend(x, y, colour, opacity);
        }
    }
}

void Canvas::fillCircle(float cx, float cy, float radius, Rgb colour, float opacity) {
    // The extra pixel on each side leaves room for the soft rim. The box is not clipped to the
    // canvas; `blend` rejects the outside.
    const int x0 = static_cast<int>(std::floor(cx - radius - 1));
    const int x1 = static_cast<int>(std::ceil(cx + radius + 1));
    const int y0 = static_cast<int>(std::floor(cy - radius - 1));
    const int y1 = static_cast<int>(std::ceil(cy + radius + 1));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float distance =
                std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
            // Coverage drops across one pixel around the radius: for radius 3, distance 2.5 gives
            // 1, 3 gives 0.5 and 3.5 gives 0.
            const float coverage = std::clamp(radius + 0.5f - distance, 0.0f, 1.0f);
            blend(x, y, colour, coverage * opacity);
        }
    }
}

void Canvas::drawLine(float x0, float y0, float x1, float y1, float width, Rgb colour,
                      float opacity) {
    const float dx = x1 - x0, dy = y1 - y0;
    // The minimum avoids dividing by zero when both ends coincide; such a line becomes a round
    // dot.
    const float lengthSquared = std::max(dx * dx + dy * dy, 1e-6f);
    const float half = width * 0.5f;
    const int left = static_cast<int>(std::floor(std::min(x0, x1) - half - 1));
    const int right = static_cast<int>(std::ceil(std::max(x0, x1) + half + 1));
    const int top = static_cast<int>(std::floor(std::min(y0, y1) - half - 1));
    const int bottom = static_cast<int>(std::ceil(std::max(y0, y1) + half + 1));
    for (int y = std::max(0, top); y <= std::min(height_ - 1, bottom); ++y) {
        for (int x = std::max(0, left); x <= std::min(width_ - 1, right); ++x) {
            const float px = static_cast<float>(x) - x0, py = static_cast<float>(y) - y0;
            // Position of the nearest point on the segment, 0 at the start and 1 at the end.
            // Clamping it makes distance count from the end points beyond them, which rounds the
            // caps.
            const float t = std::clamp((px * dx + py * dy) / lengthSquared, 0.0f, 1.0f);
            const float distance = std::hypot(px - t * dx, py - t * dy);
            const float coverage = std::clamp(half + 0.5f - distance, 0.0f, 1.0f);
            blend(x, y, colour, coverage * opacity);
        }
    }
}

void savePng(const Canvas& canvas, const std::string& path) {
    // The smart pointer frees the surface on every way out, including both throws.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, canvas.width(), canvas.height(), 24,
                                       SDL_PIXELFORMAT_RGB24),
        &SDL_FreeSurface);
    if (!surface) {
        throw std::runtime_error(std::string("could not make an image: ") + SDL_GetError());
    }
    auto toByte = [](float value) {
        // Clamping must come before the narrowing cast, or bright values would wrap around. 0.5
        // becomes 127.5 and rounds to 128.
        return static_cast<Uint8>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
    };
    auto* rows = static_cast<Uint8*>(surface->pixels);
    for (int y = 0; y < canvas.height(); ++y) {
        // Rows are stepped by `pitch`, since SDL may pad them beyond three bytes per pixel.
        Uint8* row = rows + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        for (int x = 0; x < canvas.width(); ++x) {
            const Rgb& pixel = canvas.at(x, y);
            row[3 * x] = toByte(pixel.r);
            row[3 * x + 1] = toByte(pixel.g);
            row[3 * x + 2] = toByte(pixel.b);
        }
    }
    if (IMG_SavePNG(surface.get(), path.c_str()) != 0) {
        throw std::runtime_error("could not write " + path + ": " + IMG_GetError());
    }
}

} // namespace pictures
