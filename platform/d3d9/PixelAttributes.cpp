// The attributes of a list of pixels. The SSE2 pairs keep the scalar expressions' order:
// (a · x + b · y) + c for a plane, std::max as "less than the limit: the limit" (so that NaN
// stays NaN), and roundChannel's tests before its truncation.
#include "platform/d3d9/internal/PixelAttributes.h"

#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Sampler.h"
#include "platform/d3d9/internal/Simd.h"

namespace platform::d3d9 {

namespace {

#if GRUMBLEFERN_D3D9_USE_SSE2

constexpr int kPair = 2;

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
        const __m128 width = _mm_set1_ps(float(sampled.image->levels[0].width));
        const __m128 height = _mm_set1_ps(float(sampled.image->levels[0].height));
        const __m128d rhwA = _mm_set1_pd(s.rhw.a), rhwB = _mm_set1_pd(s.rhw.b);
        const __m128d uA = _mm_set1_pd(sampled.u.a), uB = _mm_set1_pd(sampled.u.b);
        const __m128d vA = _mm_set1_pd(sampled.v.a), vB = _mm_set1_pd(sampled.v.b);
        const PairPlane uPlane(sampled.u), vPlane(sampled.v);
        for (; i + kPair <= count; i += kPair) {
            const __m128d px = _mm_loadu_pd(x + i);
            const __m128d py = _mm_loadu_pd(y + i);
            const __m128d pw = _mm_loadu_pd(w + i);
            const __m128d pu = _mm_mul_pd(uPlane.at(px, py), pw);
            const __m128d pv = _mm_mul_pd(vPlane.at(px, py), pw);
            // d(U/Q)/dx = (dU/dx - u · dQ/dx) / Q, as pixelTexCoord has it.
            const auto derivative = [pw](__m128d plane, __m128d t, __m128d rhw) {
                return _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(plane, _mm_mul_pd(t, rhw)), pw));
            };
            alignas(16) float pair[4], rho2[4];
            _mm_store_ps(pair, _mm_movelh_ps(_mm_cvtpd_ps(pu), _mm_cvtpd_ps(pv)));
            _mm_store_ps(rho2, footprintSquare(derivative(uA, pu, rhwA), derivative(vA, pv, rhwA),
                                               derivative(uB, pu, rhwB), derivative(vB, pv, rhwB),
                                               width, height));
            for (int k = 0; k < kPair; ++k) {
                u[i + k] = pair[k];
                v[i + k] = pair[kPair + k];
                lod[i + k] = levelOfDetailOfSquare(rho2[k]);
            }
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
