// Painters without lettering. Each works in screen pixels (640x480) unless given a size.
#include "tools/content/pictures/Backgrounds.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace pictures {
namespace {

// Each painter gives every pixel a colour worked out from its coordinates, or lays many
// translucent circles over a base, and returns the finished canvas by value. The formulas mostly
// build a wave or distance value and turn it into colour with a palette or a blend, and several
// painters finish by darkening the corners with `vignette`. `nightDrive` instead repaints a
// `starfield` in place, layer by layer. Randomness comes from a local `Rng` with a fixed or given
// seed, so the number and order of draws is part of the picture: one extra draw changes everything
// painted after it.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kCentreX = kScreenWidth / 2.0f;
constexpr float kCentreY = kScreenHeight / 2.0f;

// The same xorshift32 as the music generator's, so pictures too come out the same everywhere.
class Rng {
public:
    // Xorshift can never leave a state of zero, so a zero seed is replaced by 1.
    explicit Rng(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    float unit() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // The top 24 bits fit a float exactly, so the largest result is 16777215/16777216 and 1.0
        // is never returned.
        return static_cast<float>(state_ >> 8) / 16777216.0f;
    }
    float range(float low, float high) { return low + (high - low) * unit(); }

private:
    std::uint32_t state_;
};

// Eases from 0 at `edge0` to 1 at `edge1`, with 0.5 halfway. The edges must differ, since their
// difference is the divisor.
float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Subtracting the floor, not truncating, keeps the pattern continuous below zero: -0.25 gives
// 0.75.
float fract(float x) {
    return x - std::floor(x);
}

// Iterations to escape for z -> z^2 + c, smoothed; negative when the point stays bounded.
float escapeTime(std::complex<double> z, std::complex<double> c, int limit) {
    for (int i = 0; i < limit; ++i) {
        z = z * z + c;
        const double magnitude = std::norm(z);
        // `std::norm` is the squared magnitude, so this tests for |z| above 16. The double
        // logarithm removes the steps between iteration counts: a point just past 16 at i = 9
        // gives 10 - 2 = 8, and one just short of it reaches about 256 at i = 10 and gives 11 - 3
        // = 8.
        if (magnitude > 256.0) {
            return static_cast<float>(i + 1 - std::log2(std::log2(magnitude) * 0.5));
        }
    }
    return -1.0f;
}

} // namespace

// `phase` moves the three straight waves at different rates while both ring patterns stay put.
// Ring centres scale with the canvas but wavelengths are in pixels, so a larger canvas shows more
// waves, not bigger ones.
Canvas plasma(int width, int height, float phase) {
    Canvas canvas(width, height);
    canvas.shade([&](int x, int y) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        const float v = std::sin(fx * 0.021f + phase) + std::sin(fy * 0.027f - phase * 0.7f) +
                        std::sin((fx + fy) * 0.013f + phase * 1.3f) +
                        std::sin(std::hypot(fx - 0.6f * width, fy - 0.4f * height) * 0.031f) +
                        0.5f * std::sin(std::hypot(fx - 0.2f * width, fy - 0.8f * height) * 0.09f);
        return cosinePalette(v * 0.3f + 0.5f, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},
                             {1.0f, 1.0f, 1.0f}, {0.0f, 0.33f, 0.67f});
    });
    return canvas;
}

Canvas tunnel() {
    Canvas canvas(kScreenWidth, kScreenHeight);
    const float holeX = kCentreX + 40.0f, holeY = kCentreY - 20.0f;
    canvas.shade([&](int x, int y) {
        const float dx = static_cast<float>(x) - holeX, dy = static_cast<float>(y) - holeY;
        // The floor of 1 keeps the division below finite at the centre of the hole.
        const float radius = std::max(std::hypot(dx, dy), 1.0f);
        const float angle = std::atan2(dy, dx) / (2.0f * kPi) + 0.5f;
        // Depth is the inverse of screen radius, which gives the perspective: radius 42 gives
        // depth 100 and v = 5, radius 21 gives depth 200 and v = 10, so rings crowd together
        // towards the hole.
        const float depth = 4200.0f / radius;
        // The number of tiles around must be whole and even. Where the angle jumps from 1 to 0, u
        // drops by 16, which leaves both its fraction and the checker parity unchanged, so no seam
        // shows.
        const float u = angle * 16.0f + depth * 0.01f; // a gentle twist with depth
        const float v = depth * 0.05f;
        const bool light =
            (static_cast<int>(std::floor(u)) + static_cast<int>(std::floor(v))) % 2 == 0;
        // Distance to the nearest tile border, 0 on the border and at most 0.5; it darkens the
        // joints below.
        const float edge =
            std::min(std::min(fract(u), 1.0f - fract(u)), std::min(fract(v), 1.0f - fract(v)));
        const Rgb tile =
            cosinePalette(v * 0.04f + 0.15f * std::sin(2.0f * kPi * angle), {0.5f, 0.4f, 0.6f},
                          {0.5f, 0.4f, 0.4f}, {1.0f, 1.0f, 1.0f}, {0.1f, 0.3f, 0.6f});
        const float fog = smoothstep(10.0f, 320.0f, radius);
        const Rgb surface =
            tile * (light ? 1.0f : 0.45f) * (0.6f + 0.4f * smoothstep(0.0f, 0.08f, edge));
        const Rgb core = Rgb{1.0f, 0.95f, 0.85f} * std::exp(-radius / 28.0f);
        return surface * fog + core;
    });
    vignette(canvas, 0.5f);
    return canvas;
}

Canvas mandelbrot() {
    Canvas canvas(kScreenWidth, kScreenHeight);
    const std::complex<double> centre(-0.7436447860, 0.1318252536);
    const double span = 0.0045; // width of the view in the complex plane
    const double pixel = span / kScreenWidth;
    canvas.shade([&](int x, int y) {
        // The imaginary part is subtracted because screen y grows downwards.
        const std::complex<double> c(centre.real() + (x - kCentreX) * pixel,
                                     centre.imag() - (y - kCentreY) * pixel);
        const float n = escapeTime({0.0, 0.0}, c, 600);
        // Bounded points must leave here, before the square root of a negative number is taken.
        if (n < 0.0f) {
            return Rgb{0.02f, 0.0f, 0.05f};
        }
        return cosinePalette(std::sqrt(n) * 0.22f, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},
                             {1.0f, 1.0f, 0.5f}, {0.8f, 0.9f, 0.3f});
    });
    return canvas;
}

Canvas julia() {
    Canvas canvas(kScreenWidth, kScreenHeight);
    const std::complex<double> c(-0.7269, 0.1889);
    const double pixel = 3.0 / kScreenWidth;
    canvas.shade([&](int x, int y) {
        // Here the pixel sets the starting z and c stays fixed, the reverse of `mandelbrot`.
        const std::complex<double> z((x - kCentreX) * pixel, (kCentreY - y) * pixel);
        const float n = escapeTime(z, c, 300);
        if (n < 0.0f) {
            return Rgb{0.05f, 0.0f, 0.1f};
        }
        const float t = std::log(n + 1.0f) * 0.45f;
        // Blue has a frequency of 0 and so holds at 0.5 while red cycles twice as fast as green.
        // The last factor dims points that escape early: n = 3 keeps a quarter of the brightness.
        return cosinePalette(t, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {2.0f, 1.0f, 0.0f},
                             {0.5f, 0.2f, 0.25f}) *
               std::min(1.0f, n / 12.0f);
    });
    vignette(canvas, 0.35f);
    return canvas;
}

Canvas moire(int variant) {
    Canvas canvas(kScreenWidth, kScreenHeight);
    const bool second = variant != 0;
    const float ax = second ? 430.0f : 210.0f, ay = second ? 300.0f : 180.0f;
    const float bx = second ? 200.0f : 440.0f, by = second ? 170.0f : 310.0f;
    const Rgb dark = second ? hex(0x2A0A3A) : hex(0x041C32);
    const Rgb light = second ? hex(0xFFC93C) : hex(0x3DE0F5);
    const Rgb accent = second ? hex(0xFF3C8E) : hex(0x7B5CFF);
    canvas.shade([&](int x, int y) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        const float a = std::sin(std::hypot(fx - ax, fy - ay) * 0.33f);
        const float b = std::sin(std::hypot(fx - bx, fy - by) * 0.33f);
        // The product is positive where both ring waves have the same sign, so the light areas are
        // a checker of the two ring sets. The narrow range around zero softens the borders.
        const float rings = smoothstep(-0.15f, 0.15f, a * b);
        const float wash = 0.5f + 0.5f * std::sin((fx - fy) * 0.008f);
        return mix(mix(dark, accent, wash * 0.5f), light, rings);
    });
    vignette(canvas, 0.45f);
    return canvas;
}

Canvas starburst(int step) {
    Canvas canvas(kScreenWidth, kScreenHeight);
    const float turn = static_cast<float>(step) * 0.07f;
    const float hue = 0.55f + static_cast<float>(step) * 0.09f;
    canvas.shade([&](int x, int y) {
        const float dx = static_cast<float>(x) - kCentreX, dy = static_cast<float>(y) - kCentreY;
        const float angle = std::atan2(dy, dx) / (2.0f * kPi);
        const float radius = std::hypot(dx, dy);
        // 14 is a whole number of rays, so the sine runs on unbroken where `atan2` jumps by a full
        // turn.
        const float ray = smoothstep(-0.1f, 0.1f, std::sin((angle + turn) * 2.0f * kPi * 14.0f));
        const Rgb inner = hsv(hue, 0.55f, 1.0f), outer = hsv(hue + 0.12f, 0.9f, 0.35f);
        const Rgb base = mix(inner, outer, smoothstep(0.0f, 420.0f, radius));
        return base * (0.55f + 0.45f * ray);
    });
    vignette(canvas, 0.4f);
    return canvas;
}

namespace {

constexpr float kHorizon = 300.0f;

// Sky from night to sunset, with the stars fading towards the horizon.
Rgb sunsetSky(float y, Rgb stars) {
    // The two gradients share a colour at t = 0.6, which is y = 180. Callers pass only rows above
    // the horizon; further down the star factor would turn negative.
    const float t = y / kHorizon;
    const Rgb sky = t < 0.6f ? mix(hex(0x0B0221), hex(0x4A1668), t / 0.6f)
                             : mix(hex(0x4A1668), hex(0xFF6A3D), (t - 0.6f) / 0.4f);
    return sky + stars * (1.0f - t);
}

// The sun over `sky`: yellow to pink, cut into bands that widen towards its lower edge.
Rgb withSun(Rgb sky, float x, float y) {
    constexpr float kSunX = kCentreX, kSunY = 205.0f, kSunRadius = 125.0f;
    // Coverage falls from 1 to 0 over one pixel at the rim, which smooths the edge.
    const float inside =
        std::clamp(kSunRadius + 0.5f - std::hypot(x - kSunX, y - kSunY), 0.0f, 1.0f);
    // 0 at y = 195 and 1 at y = 320. As it grows it lowers the band threshold sum, so the sine
    // clears zero for less of each 11.4-pixel period and the gaps widen: sin must exceed -0.5 at
    // the top band but 0.5 at y = 320.
    const float below = (y - (kSunY - 10.0f)) / kSunRadius;
    const float band =
        below > 0.0f
            ? smoothstep(0.0f, 1.0f, std::sin(y * 0.55f) * 3.0f + 3.0f * (1.0f - below) - 1.5f)
            : 1.0f;
    const float down = std::clamp((y - kSunY + kSunRadius) / (2.0f * kSunRadius), 0.0f, 1.0f);
    return mix(sky, mix(hex(0xFFE45C), hex(0xFF2E88), down), inside * band);
}

// Mountains in front of the sun: a ridge made of three waves.
Rgb withMountains(Rgb sky, float x, float y) {
    // Smaller y is higher on screen, so the waves are subtracted. Their amplitudes add up to 55,
    // which keeps the ridge between 205 and 315.
    const float ridge = kHorizon - 40.0f - 28.0f * std::sin(x * 0.011f + 1.0f) -
                        18.0f * std::sin(x * 0.031f + 2.0f) - 9.0f * std::sin(x * 0.077f);
    const float inside = std::clamp(y - ridge, 0.0f, 1.0f);
    const Rgb rock = mix(hex(0x1A0B2E), hex(0x3A1550), std::clamp((y - ridge) / 50.0f, 0.0f, 1.0f));
    return mix(sky, rock, inside);
}

// The floor below the horizon: a perspective grid whose lines glow and fade with distance.
Rgb gridFloor(float x, float y) {
    // Perspective depth: 1 at y = 360 and 2 at y = 330. The minimum of 0.5 avoids dividing by zero
    // on the horizon row and caps depth at 120.
    const float depth = 60.0f / std::max(y - kHorizon, 0.5f);
    const float across = (x - kCentreX) * depth * 0.08f;
    const float along = depth * 2.0f;
    // Line widths follow how fast each coordinate changes per pixel, so far lines stay thin.
    const float widthAcross = std::max(depth * 0.12f, 0.02f);
    // `along` changes by about depth * depth / 30 per row, so this is a width of about two pixels.
    // The 0.02 minimum also keeps the `smoothstep` edges apart.
    const float widthAlong = std::max(depth * depth * 0.066f, 0.02f);
    // Lines lie on whole numbers, and the shifted `fract` measures the distance to the nearest
    // one: 3.1 becomes 0.6, then 0.1.
    const float lineA =
        1.0f - smoothstep(0.0f, widthAcross, std::fabs(fract(across + 0.5f) - 0.5f));
    const float lineB = 1.0f - smoothstep(0.0f, widthAlong, std::fabs(fract(along + 0.5f) - 0.5f));
    const float near = std::exp(-depth * 0.35f);
    const float grid = std::max(lineA, lineB) * (0.3f + 0.7f * near);
    return mix(mix(hex(0x12002A), hex(0x2B0040), near), hex(0xFF3CF2), grid);
}

} // namespace

Canvas nightDrive() {
    Canvas canvas = starfield(kScreenWidth, kScreenHeight, 0x51DE);
    canvas.filter([](int x, int y, Rgb stars) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        const Rgb haze = hex(0xFF5E9C) * (0.35f * std::exp(-std::fabs(fy - kHorizon) / 28.0f));
        if (fy >= kHorizon) {
            return gridFloor(fx, fy) + haze * 0.7f;
        }
        // The order sets what hides what: stars, sun, haze, then mountains, which therefore cover
        // the haze and stay dark.
        return withMountains(withSun(sunsetSky(fy, stars), fx, fy) + haze, fx, fy);
    });
    return canvas;
}

Canvas glitched(const Canvas& source, int variant) {
    Canvas canvas(source.width(), source.height());
    Rng rng(variant == 1 ? 0x1D1u : 0x1D2u);
    const int bandHeight = variant == 1 ? 6 : 18;
    const int split = variant == 1 ? 4 : 9;
    // Clamped coordinates let shifted bands read past the border by repeating the edge pixel.
    auto sample = [&](int x, int y) -> const Rgb& {
        return source.at(std::clamp(x, 0, source.width() - 1),
                         std::clamp(y, 0, source.height() - 1));
    };
    for (int top = 0; top < canvas.height(); top += bandHeight) {
        const bool broken = rng.unit() < (variant == 1 ? 0.35f : 0.6f);
        // The shift is drawn only for broken bands, so this choice also moves the random sequence
        // for later bands.
        const int shift = broken ? static_cast<int>(rng.range(-60.0f, 60.0f)) : 0;
        const bool inverted = variant == 2 && rng.unit() < 0.3f;
        for (int y = top; y < std::min(top + bandHeight, canvas.height()); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // Red and blue are read from opposite sides of green, which leaves coloured
                // fringes 4 or 9 pixels wide on each side.
                Rgb pixel{sample(x + shift + split, y).r, sample(x + shift, y).g,
                          sample(x + shift - split, y).b};
                if (inverted) {
                    pixel = Rgb{1.0f, 1.0f, 1.0f} + pixel * -1.0f;
                }
                if (variant == 1) {
                    const float scanline = y % 2 == 0 ? 1.0f : 0.55f;
                    const float snow = rng.unit();
                    pixel =
                        mix(pixel * scanline, Rgb{snow, snow, snow}, 0.28f) * Rgb{0.7f, 1.0f, 1.0f};
                }
                canvas.at(x, y) = pixel;
            }
        }
    }
    return canvas;
}

Canvas brushPainting() {
    Canvas canvas(kScreenWidth, kScreenHeight);
    canvas.shade([](int, int y) {
        return mix(hex(0xF4E3C1), hex(0xD9A67E), static_cast<float>(y) / kScreenHeight);
    });
    auto flow = [](float x, float y) {
        // The result is a direction in radians, varying smoothly so that neighbouring strokes run
        // nearly parallel.
        return std::sin(x * 0.009f) * 2.1f + std::cos(y * 0.012f + x * 0.004f) * 1.7f +
               std::sin((x + y) * 0.021f) * 0.6f;
    };
    Rng rng(0xBA1E77u);
    constexpr int kStrokes = 2600;
    for (int stroke = 0; stroke < kStrokes; ++stroke) {
        // Starting up to 20 pixels outside lets strokes enter from beyond the border; `blend`
        // drops what falls outside.
        float x = rng.range(-20.0f, kScreenWidth + 20.0f),
              y = rng.range(-20.0f, kScreenHeight + 20.0f);
        const float layer = static_cast<float>(stroke) / kStrokes; // later strokes are finer
        // The radius shrinks from 8 to 10 pixels for the first strokes to 2 to 4 for the last, so
        // fine strokes end up on top.
        const float radius = 9.0f - 6.0f * layer + rng.range(-1.0f, 1.0f);
        const float t =
            0.6f * x / kScreenWidth + 0.4f * y / kScreenHeight + rng.range(-0.08f, 0.08f);
        const Rgb colour = cosinePalette(t, {0.55f, 0.45f, 0.45f}, {0.45f, 0.4f, 0.35f},
                                         {1.0f, 0.9f, 0.8f}, {0.0f, 0.15f, 0.35f});
        // 18 to 41 dabs, 2.5 pixels apart, make a stroke at most 100 pixels long between its end
        // centres.
        const int dabs = 18 + static_cast<int>(rng.unit() * 24.0f);
        for (int dab = 0; dab < dabs; ++dab) {
            canvas.fillCircle(x, y, radius, colour, 0.22f);
            const float angle = flow(x, y);
            x += std::cos(angle) * 2.5f;
            y += std::sin(angle) * 2.5f;
        }
    }
    vignette(canvas, 0.25f);
    return canvas;
}

Canvas starfield(int width, int height, std::uint32_t seed) {
    Canvas canvas(width, height, hex(0x05030C));
    Rng rng(seed);
    // One star per 900 pixels: 341 at 640x480.
    const int stars = width * height / 900;
    for (int i = 0; i < stars; ++i) {
        const float x = rng.unit() * static_cast<float>(width),
                    y = rng.unit() * static_cast<float>(height);
        // Multiplying two draws favours small values, so large stars are rare. Sizes run from 0.4
        // to 2.0.
        const float size = 0.4f + rng.unit() * rng.unit() * 1.6f;
        const Rgb tint = mix(hex(0xBFD4FF), hex(0xFFE9C4), rng.unit());
        canvas.fillCircle(x, y, size, tint, 0.5f + 0.5f * rng.unit());
    }
    return canvas;
}

void vignette(Canvas& canvas, float strength) {
    const float cx = static_cast<float>(canvas.width()) * 0.5f,
                cy = static_cast<float>(canvas.height()) * 0.5f;
    const float reach = std::hypot(cx, cy);
    canvas.filter([&](int x, int y, Rgb pixel) {
        // Distance is 1 at the corners, where brightness falls to 1 - strength. At 640x480 the
        // middle of the left edge has d = 0.8, so strength 0.5 leaves 0.68 there.
        const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) / reach;
        return pixel * (1.0f - strength * d * d);
    });
}

} // namespace pictures
