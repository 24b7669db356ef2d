// Levels of detail of many pixels at once. log2 is the costliest step of a textured pixel, and a
// level of detail matters only through the mip it chooses, so the SSE2 build estimates log2 four
// pixels at a time and keeps an estimate wherever every value within its error bound chooses the
// same mip; the rest, and the scalar build, take levelOfDetailOfSquare itself.
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Simd.h"

namespace platform::d3d9 {

#if GRUMBLEFERN_D3D9_USE_SSE2
// levelsOfDetailOfSquares for the four lanes of a vector.
__m128 levelsOfDetailOfFour(__m128 rho2);
#endif

// lod[i] makes chooseMip choose what it chooses for levelOfDetailOfSquare(rho2[i]), under every
// mip filter and chain: the same level, weight and filter. rho2 and lod may be the same array.
void levelsOfDetailOfSquares(const float* rho2, int count, float* lod);

} // namespace platform::d3d9
