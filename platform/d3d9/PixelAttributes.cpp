// The attributes of a list of pixels. The SSE2 pairs keep the scalar expressions' order:
// (a · x + b · y) + c for a plane, std::max as "less than the limit: the limit" (so that NaN
// stays NaN), and roundChannel's tests before its truncation.
#include "platform/d3d9/internal/PixelAttributes.h"

#include "platform/d3d9/internal/LevelOfDetail.h"
#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"
#include "platform/d3d9/internal/Simd.h"

#include <algorithm>

namespace platform::d3d9 {

namespace {

#if GRUMBLEFERN_D3D9_USE_SSE2

constexpr int kPair = 2;
constexpr int kGroup = 4;

// A plane's coefficients, each in both lanes, set once before a loop over pixels.
struct PairPlane {
    __m128d a, b, c;
    explicit PairPlane(const Plane& p)
        : a(_mm_set1_pd(p.a)), b(_mm_set1_pd(p.b)), c(_mm_set1_pd(p.c)) {}
    __m128d at(__m128d x, __m128d y) const {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, x), _mm_mul_pd(b, y)), c);
    }
};

// roundChannel of two values, as 32-bit integers in the low half.
__m128i roundChannels(__m128d v) {
    const __m128d positive = _mm_cmpgt_pd(v, _mm_setzero_pd());
    const __m128d saturated = _mm_cmpge_pd(v, _mm_set1_pd(255.0));
    const __m128d rounded = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(v, _mm_set1_pd(0.5))));
    const __m128d inRange = _mm_and_pd(_mm_andnot_pd(saturated, positive), rounded);
    return _mm_cvttpd_epi32(_mm_or_pd(inRange, _mm_and_pd(saturated, _mm_set1_pd(255.0))));
}

// levelOfDetail's rho2 for the derivatives of four pixels.
__m128 footprintSquare(__m128 dudx, __m128 dvdx, __m128 dudy, __m128 dvdy, __m128 width,
                       __m128 height) {
    const __m128 ax = _mm_mul_ps(dudx, width), bx = _mm_mul_ps(dvdx, height);
    const __m128 ay = _mm_mul_ps(dudy, width), by = _mm_mul_ps(dvdy, height);
    const __m128 alongX = _mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(bx, bx));
    const __m128 alongY = _mm_add_ps(_mm_mul_ps(ay, ay), _mm_mul_ps(by, by));
    const __m128 yLarger = _mm_cmplt_ps(alongX, alongY); // std::max keeps its first on NaN
    return _mm_or_ps(_mm_and_ps(yLarger, alongY), _mm_andnot_ps(yLarger, alongX));
}

// packColor of two pixels' channels (32-bit lanes 0 and 1 of each), into the low 64 bits.
__m128i packTwo(__m128i r, __m128i g, __m128i b, __m128i a) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(a, 24), _mm_slli_epi32(r, 16)),
                        _mm_or_si128(_mm_slli_epi32(g, 8), b));
}

// pixelTexCoord of four pixels at a time: the planes two pixels at a time in double, the
// footprints of all four in float, their levels of detail from levelsOfDetailOfFour.
class TexCoordGroups {
public:
    TexCoordGroups(const TriangleShading& s, const SampledStage& sampled)
        : width_(_mm_set1_ps(float(sampled.image->levels[0].width))),
          height_(_mm_set1_ps(float(sampled.image->levels[0].height))), rhwA_(_mm_set1_pd(s.rhw.a)),
          rhwB_(_mm_set1_pd(s.rhw.b)), uA_(_mm_set1_pd(sampled.u.a)), uB_(_mm_set1_pd(sampled.u.b)),
          vA_(_mm_set1_pd(sampled.v.a)), vB_(_mm_set1_pd(sampled.v.b)), uPlane_(sampled.u),
          vPlane_(sampled.v) {}

    void four(const double* x, const double* y, const double* w, float* u, float* v,
              float* lod) const {
        const Pair first = pair(x, y, w);
        const Pair second = pair(x + kPair, y + kPair, w + kPair);
        const auto both = [](__m128 low, __m128 high) { return _mm_movelh_ps(low, high); };
        _mm_storeu_ps(u, both(first.u, second.u));
        _mm_storeu_ps(v, both(first.v, second.v));
        const __m128 rho2 = footprintSquare(
            both(first.dudx, second.dudx), both(first.dvdx, second.dvdx),
            both(first.dudy, second.dudy), both(first.dvdy, second.dvdy), width_, height_);
        _mm_storeu_ps(lod, levelsOfDetailOfFour(rho2));
    }

    // The last count < 4 pixels, as a group whose missing pixels repeat the last one.
    void tail(const double* x, const double* y, const double* w, int count, float* u, float* v,
              float* lod) const {
        double px[kGroup], py[kGroup], pw[kGroup];
        for (int k = 0; k < kGroup; ++k) {
            const int from = std::min(k, count - 1);
            px[k] = x[from];
            py[k] = y[from];
            pw[k] = w[from];
        }
        float pu[kGroup], pv[kGroup], plod[kGroup];
        four(px, py, pw, pu, pv, plod);
        std::copy(pu, pu + count, u);
        std::copy(pv, pv + count, v);
        std::copy(plod, plod + count, lod);
    }

private:
    // Two pixels' coordinates and derivatives, in the low halves.
    struct Pair {
        __m128 u, v, dudx, dvdx, dudy, dvdy;
    };

    Pair pair(const double* x, const double* y, const double* w) const {
        const __m128d px = _mm_loadu_pd(x);
        const __m128d py = _mm_loadu_pd(y);
        const __m128d pw = _mm_loadu_pd(w);
        const __m128d pu = _mm_mul_pd(uPlane_.at(px, py), pw);
        const __m128d pv = _mm_mul_pd(vPlane_.at(px, py), pw);
        // d(U/Q)/dx = (dU/dx - u · dQ/dx) / Q, as pixelTexCoord has it.
        const auto derivative = [pw](__m128d plane, __m128d t, __m128d rhw) {
            return _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(plane, _mm_mul_pd(t, rhw)), pw));
        };
        return {_mm_cvtpd_ps(pu),           _mm_cvtpd_ps(pv),           derivative(uA_, pu, rhwA_),
                derivative(vA_, pv, rhwA_), derivative(uB_, pu, rhwB_), derivative(vB_, pv, rhwB_)};
    }

    __m128 width_, height_;
    __m128d rhwA_, rhwB_, uA_, uB_, vA_, vB_;
    PairPlane uPlane_, vPlane_;
};

#endif

} // namespace

void pixelWs(const TriangleShading& s, const double* x, const double* y, int count, double* w) {
    int i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    if (!s.affine) {
        const __m128d minimum = _mm_set1_pd(kMinRhw);
        const PairPlane rhwPlane(s.rhw);
        for (; i + kPair <= count; i += kPair) {
            const __m128d rhw = rhwPlane.at(_mm_loadu_pd(x + i), _mm_loadu_pd(y + i));
            const __m128d below = _mm_cmplt_pd(rhw, minimum);
            const __m128d limited =
                _mm_or_pd(_mm_and_pd(below, minimum), _mm_andnot_pd(below, rhw));
            _mm_storeu_pd(w + i, _mm_div_pd(_mm_set1_pd(1.0), limited));
        }
    }
#endif
    for (; i < count; ++i) {
        w[i] = pixelW(s, x[i], y[i]);
    }
}

void pixelDiffuses(const TriangleShading& s, const double* x, const double* y, const double* w,
                   int count, std::uint32_t* out) {
    int i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    const PairPlane red(s.color[0]), green(s.color[1]), blue(s.color[2]), alpha(s.color[3]);
    for (; i + kPair <= count; i += kPair) {
        const __m128d px = _mm_loadu_pd(x + i);
        const __m128d py = _mm_loadu_pd(y + i);
        const __m128d pw = _mm_loadu_pd(w + i);
        const auto channel = [&](const PairPlane& plane) {
            return roundChannels(_mm_mul_pd(plane.at(px, py), pw));
        };
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                         packTwo(channel(red), channel(green), channel(blue), channel(alpha)));
    }
#endif
    for (; i < count; ++i) {
        out[i] = packColor(pixelDiffuse(s, x[i], y[i], w[i]));
    }
}

void pixelTexCoords(const TriangleShading& s, const SampledStage& sampled, const double* x,
                    const double* y, const double* w, int count, float* u, float* v, float* lod) {
    int i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    if (!s.affine && !sampled.image->levels.empty()) {
        const TexCoordGroups groups(s, sampled);
        for (; i + kGroup <= count; i += kGroup) {
            groups.four(x + i, y + i, w + i, u + i, v + i, lod + i);
        }
        if (i < count) {
            groups.tail(x + i, y + i, w + i, count - i, u + i, v + i, lod + i);
            return;
        }
    }
#endif
    for (; i < count; ++i) {
        const PixelTexCoord at = pixelTexCoord(s, sampled, x[i], y[i], w[i]);
        u[i] = at.u;
        v[i] = at.v;
        lod[i] = at.lod;
    }
}

} // namespace platform::d3d9
