// A picture being drawn: floating-point RGB pixels with blending helpers, saved as an opaque PNG.
// Colours are in [0, 1]; saving clamps them.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace pictures {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator*(Rgb a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Rgb operator*(Rgb a, Rgb b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Rgb mix(Rgb a, Rgb b, float t) {
    return a * (1.0f - t) + b * t;
}

// Hue in turns (0..1 and beyond), saturation and value in 0..1.
Rgb hsv(float hue, float saturation, float value);
// The cosine palette a + b cos(2 pi (c t + d)): smooth colour ramps from four triples.
Rgb cosinePalette(float t, Rgb a, Rgb b, Rgb c, Rgb d);
// A colour from a hexadecimal 0xRRGGBB.
Rgb hex(unsigned rgb);

class Canvas {
public:
    Canvas(int width, int height, Rgb fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    Rgb& at(int x, int y) { return pixels_[index(x, y)]; }
    const Rgb& at(int x, int y) const { return pixels_[index(x, y)]; }

    // Mixes a colour over a pixel with an opacity; pixels outside the canvas are ignored.
    void blend(int x, int y, Rgb colour, float opacity);
    // Adds light to a pixel; pixels outside the canvas are ignored.
    void add(int x, int y, Rgb light);

    // Sets every pixel to shader(x, y).
    template <typename Shader> void shade(Shader shader) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                at(x, y) = shader(x, y);
            }
        }
    }
    // Replaces every pixel by filter(x, y, old colour).
    template <typename Filter> void filter(Filter f) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                at(x, y) = f(x, y, at(x, y));
            }
        }
    }

    void fillRect(int x0, int y0, int x1, int y1, Rgb colour, float opacity = 1.0f);
    // An anti-aliased disc (soft edge one pixel wide).
    void fillCircle(float cx, float cy, float radius, Rgb colour, float opacity = 1.0f);
    // An anti-aliased line of a given width.
    void drawLine(float x0, float y0, float x1, float y1, float width, Rgb colour,
                  float opacity = 1.0f);

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

// Writes the canvas as an opaque 24-bit PNG (through SDL2_image). Throws std::runtime_error.
void savePng(const Canvas& canvas, const std::string& path);

} // namespace pictures
