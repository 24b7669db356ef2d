// The demo's picture-only painters: plasma, a tunnel, two fractals, moiré rings, a starburst,
// a night drive scene, a brush painting and glitched copies. Deterministic for given arguments.
#pragma once

#include "tools/content/pictures/Canvas.h"

#include <cstdint>

namespace pictures {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

Canvas plasma(int width, int height, float phase);
Canvas tunnel();
Canvas mandelbrot();
Canvas julia();
// Two sets of rings interfering; `variant` 0 and 1 swap centres and colours.
Canvas moire(int variant);
// Rays turning about the centre; `step` 0..4 turns them further and shifts their hue.
Canvas starburst(int step);
// A sunset drive: striped sun, mountains and a glowing grid floor.
Canvas nightDrive();
// A copy of `source` broken up like a bad video signal; variants 1 and 2 differ.
Canvas glitched(const Canvas& source, int variant);
// Thousands of brush strokes following a flow field.
Canvas brushPainting();
// A dark sky with seeded stars.
Canvas starfield(int width, int height, std::uint32_t seed);
// Darkens the edges.
void vignette(Canvas& canvas, float strength);

} // namespace pictures
