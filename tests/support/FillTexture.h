// Painting every mip level of an A8R8G8B8 texture from a function of the texel's place, for the
// benchmarks that need a textured surface without decoding an image.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstddef>
#include <cstdint>

namespace test_support {

// Writes texel(x, y, level) into each texel of each level, x and y counted in that level.
template <class Texel> void fillTextureLevels(IDirect3DTexture9* texture, Texel texel) {
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC description{};
        texture->GetLevelDesc(level, &description);
        D3DLOCKED_RECT locked{};
        texture->LockRect(level, &locked, nullptr, 0);
        for (UINT y = 0; y < description.Height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked.pBits) +
                                                         std::size_t(y) * locked.Pitch);
            for (UINT x = 0; x < description.Width; ++x) {
                row[x] = texel(x, y, level);
            }
        }
        texture->UnlockRect(level);
    }
}

} // namespace test_support
