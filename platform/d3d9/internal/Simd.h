// Whether the back end runs its SSE2 code (the x86-64 baseline) or its portable scalar code,
// which other architectures build and which a build asks for with the CMake option
// GRUMBLEFERN_D3D9_SSE2=OFF. Both give the same pixels. Private to platform/d3d9.
#pragma once

#if defined(__SSE2__) && !defined(GRUMBLEFERN_D3D9_SCALAR)
#define GRUMBLEFERN_D3D9_USE_SSE2 1
#include <emmintrin.h>
#else
#define GRUMBLEFERN_D3D9_USE_SSE2 0
#endif
