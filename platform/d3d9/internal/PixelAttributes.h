// The attributes of a list of pixels of one triangle, each exactly what pixelW, pixelDiffuse and
// pixelTexCoord (TriangleShading.h) give for it, a level of detail as a value that chooses the
// same mip: the SSE2 build evaluates the planes two pixels at a time in double with the same
// operations in the same order, the scalar build pixel by pixel. Reads the triangle's shading;
// touches nothing else. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/TriangleShading.h"

#include <cstdint>

namespace platform::d3d9 {

// w[i] = pixelW(s, x[i], y[i]).
void pixelWs(const TriangleShading& s, const double* x, const double* y, int count, double* w);

// out[i] = packColor(pixelDiffuse(s, x[i], y[i], w[i])).
void pixelDiffuses(const TriangleShading& s, const double* x, const double* y, const double* w,
                   int count, std::uint32_t* out);

// (u[i], v[i]) = pixelTexCoord(s, sampled, x[i], y[i], w[i]) and lod[i] its level of detail,
// or a value that chooses the same mip (levelsOfDetailOfSquares).
void pixelTexCoords(const TriangleShading& s, const SampledStage& sampled, const double* x,
                    const double* y, const double* w, int count, float* u, float* v, float* lod);

} // namespace platform::d3d9
