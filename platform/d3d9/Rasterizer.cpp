// The back end's triangle set-up: vertices snapped to 24.8 fixed point, culling by the winding
// on the screen, and each row's span solved exactly from the edge functions with the top-left fill
// rule. The pixels of each span are filled by TriangleRenderer.
#include "platform/d3d9/internal/Pipeline.h"

#include "platform/d3d9/internal/TriangleRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace platform::d3d9 {

namespace {

constexpr int kSubpixelBits = 8;
constexpr std::int64_t kSubpixelOne = std::int64_t(1) << kSubpixelBits;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { // b > 0
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0) {
        --q;
    }
    return q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return -floorDiv(-a, b);
} // b > 0

struct Edge {
    std::int64_t ax, ay; // start, fixed point
    std::int64_t dx, dy; // end minus start
    std::int64_t bias;   // 0 when samples on the edge belong to the triangle, -1 otherwise
};

// With the triangle wound so that its interior is positive (clockwise on screen, y down), a
// sample exactly on an edge is inside when the edge is a top edge (horizontal, going right) or a
// left edge (going up).
Edge makeEdge(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    Edge e{ax, ay, bx - ax, by - ay, 0};
    const bool top = e.dy == 0 && e.dx > 0;
    const bool left = e.dy < 0;
    e.bias = (top || left) ? 0 : -1;
    return e;
}

// Narrows the inclusive pixel range [lo, hi] of row py to the samples inside edge e.
void limitSpan(const Edge& e, std::int64_t py, std::int64_t& lo, std::int64_t& hi) {
    // E(px) = dx * (py - ay) - dy * (px - ax), all in fixed point; inside when E + bias >= 0.
    const std::int64_t c = e.dx * (py * kSubpixelOne - e.ay) + e.dy * e.ax + e.bias;
    const std::int64_t k = e.dy * kSubpixelOne;
    if (k == 0) {
        if (c < 0) {
            lo = 1;
            hi = 0;
        }
    } else if (k > 0) {
        hi = std::min(hi, floorDiv(c, k));
    } else {
        lo = std::max(lo, ceilDiv(-c, -k));
    }
}

} // namespace

void drawTriangle(const RenderTarget& target, const PixelPipeline& pipeline, const RasterVertex& v0,
                  const RasterVertex& v1, const RasterVertex& v2) {
    const RasterVertex* a = &v0;
    const RasterVertex* b = &v1;
    const RasterVertex* c = &v2;
    for (const RasterVertex* v : {a, b, c}) {
        if (!(std::fabs(v->x) <= kGuardBandPixels) || !(std::fabs(v->y) <= kGuardBandPixels)) {
            return;
        }
    }
    auto fixed = [](float f) { return static_cast<std::int64_t>(std::llrint(double(f) * 256.0)); };
    std::int64_t x0 = fixed(a->x), y0 = fixed(a->y);
    std::int64_t x1 = fixed(b->x), y1 = fixed(b->y);
    std::int64_t x2 = fixed(c->x), y2 = fixed(c->y);
    std::int64_t area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (area == 0) {
        return;
    }
    // Positive area: clockwise on the screen (y grows downwards).
    if ((pipeline.cullMode == D3DCULL_CCW && area < 0) ||
        (pipeline.cullMode == D3DCULL_CW && area > 0)) {
        return;
    }
    if (area < 0) {
        std::swap(b, c);
        std::swap(x1, x2);
        std::swap(y1, y2);
        area = -area;
    }
    const Edge edges[3] = {makeEdge(x0, y0, x1, y1), makeEdge(x1, y1, x2, y2),
                           makeEdge(x2, y2, x0, y0)};

    const std::int64_t right = std::int64_t(target.width) - 1;
    const std::int64_t bottom = std::int64_t(target.height) - 1;
    const std::int64_t minX =
        std::max<std::int64_t>(0, ceilDiv(std::min({x0, x1, x2}), kSubpixelOne));
    const std::int64_t maxX = std::min(right, floorDiv(std::max({x0, x1, x2}), kSubpixelOne));
    const std::int64_t minY =
        std::max<std::int64_t>(0, ceilDiv(std::min({y0, y1, y2}), kSubpixelOne));
    const std::int64_t maxY = std::min(bottom, floorDiv(std::max({y0, y1, y2}), kSubpixelOne));
    if (minX > maxX || minY > maxY) {
        return;
    }

    const double fx0 = double(x0) / kSubpixelOne, fy0 = double(y0) / kSubpixelOne;
    const double fx1 = double(x1) / kSubpixelOne, fy1 = double(y1) / kSubpixelOne;
    const double fx2 = double(x2) / kSubpixelOne, fy2 = double(y2) / kSubpixelOne;
    const PlaneBuilder planes{fx0,
                              fy0,
                              fx1 - fx0,
                              fy1 - fy0,
                              fx2 - fx0,
                              fy2 - fy0,
                              double(kSubpixelOne * kSubpixelOne) / double(area)};

    TriangleRenderer renderer(target, pipeline, *a, *b, *c, planes, int(minX), int(minY), int(maxX),
                              int(maxY));
    if (renderer.drawsNothing()) {
        return;
    }
    for (std::int64_t py = minY; py <= maxY; ++py) {
        std::int64_t lo = minX;
        std::int64_t hi = maxX;
        for (const Edge& e : edges) {
            limitSpan(e, py, lo, hi);
        }
        if (lo <= hi) {
            renderer.fillRow(int(py), int(lo), int(hi) + 1);
        }
    }
}

} // namespace platform::d3d9
