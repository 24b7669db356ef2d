// One vertex of a static mesh: the same 36-byte layout in the MESH1 file, in memory and in the
// vertex buffer (format XYZ | NORMAL | DIFFUSE | TEX1).
#pragma once

#include "engine/scene/Vector3.h"
#include "platform/d3d9/D3D9.h"

#include <type_traits>

struct MeshVertex {
    Vector3 position;
    Vector3 normal;
    D3DCOLOR diffuse;
    float u;
    float v;
};

// The vertex format of MeshVertex.
constexpr DWORD kMeshVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

static_assert(sizeof(MeshVertex) == 36, "MeshVertex must match the file and buffer layout");
static_assert(std::is_trivially_copyable_v<MeshVertex>);
static_assert(kMeshVertexFvf == 0x152);
