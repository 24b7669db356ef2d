// The back end's triangle set-up: vertices snapped to 24.8 fixed point, culling by the winding
// on the screen, and each row's span solved exactly from the edge functions with the top-left fill
// rule, stepped from row to row in exact integers. The pixels of each span are filled by
// TriangleRenderer.
#include "platform/d3d9/internal/Pipeline.h"

#include "platform/d3d9/internal/EdgeStepper.h"
#include "platform/d3d9/internal/TriangleRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace platform::d3d9 {

namespace {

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

// What one edge allows of each row of a triangle, from its first row down. A sample px of row
// py is inside when E + bias >= 0, with E = dx * (py - ay) - dy * (px - ax) in fixed point: when
// px · k <= c for k = dy · one and c = dx * (py · one - ay) + dy * ax + bias, a c that grows by
// dx · one from row to row. The edge's bound on px is floor(c / k) (k > 0, a right edge),
// ceil(c / k) (k < 0, a left edge) or none at all (k = 0, a flat edge: inside while c >= 0),
// stepped without a division per row. The bounds are chosen without branches, since which kind
// of edge comes first changes from one small triangle to the next.
class EdgeLimit {
public:
    EdgeLimit(const Edge& e, std::int64_t firstRow) {
        const std::int64_t c = e.dx * (firstRow * kSubpixelOne - e.ay) + e.dy * e.ax + e.bias;
        const std::int64_t step = e.dx * kSubpixelOne;
        const std::int64_t k = e.dy * kSubpixelOne;
        kind_ = k > 0 ? Kind::Right : k < 0 ? Kind::Left : Kind::Flat;
        // ceil(c / k) = -floor(c / -k) for k < 0; a flat edge steps c itself.
        bound_ = FloorQuotientStepper(c, step, k == 0 ? 1 : k > 0 ? k : -k);
    }

    // Narrows the inclusive pixel range [lo, hi] of the current row to the samples inside.
    void limit(std::int64_t& lo, std::int64_t& hi) const {
        constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
        const std::int64_t q = bound_.quotient();
        const std::int64_t flatLower = q < 0 ? kNone : -kNone; // kNone: no sample of the row
        hi = std::min(hi, kind_ == Kind::Right ? q : kNone);
        lo = std::max(lo, kind_ == Kind::Left ? -q : kind_ == Kind::Flat ? flatLower : -kNone);
    }

    void nextRow() { bound_.next(); }

private:
    enum class Kind { Left, Right, Flat };
    Kind kind_ = Kind::Flat;
    FloorQuotientStepper bound_;
};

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
    std::int64_t x0 = toFixed(a->x), y0 = toFixed(a->y);
    std::int64_t x1 = toFixed(b->x), y1 = toFixed(b->y);
    std::int64_t x2 = toFixed(c->x), y2 = toFixed(c->y);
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
    EdgeLimit limits[3] = {{edges[0], minY}, {edges[1], minY}, {edges[2], minY}};
    for (std::int64_t py = minY; py <= maxY; ++py) {
        std::int64_t lo = minX;
        std::int64_t hi = maxX;
        for (EdgeLimit& limit : limits) {
            limit.limit(lo, hi);
            limit.nextRow();
        }
        if (lo <= hi) {
            renderer.fillRow(int(py), int(lo), int(hi) + 1);
        }
    }
    renderer.finish();
}

} // namespace platform::d3d9
