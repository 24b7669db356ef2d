// Whether two levels of detail read the same mips: chooseMip gives the same level, weight and
// filter for both under every mip filter, on a single level and on a long chain.
#pragma once

#include "platform/d3d9/internal/Sampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::d3d9 {

inline testing::AssertionResult chooseTheSameMips(float lod, float expected) {
    static const auto chains = [] {
        std::vector<TextureImage> images(2);
        images[0].levels.resize(1);
        images[1].levels.resize(12);
        return images;
    }();
    for (const TextureImage& image : chains) {
        for (DWORD mipFilter : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            StageSetup stage;
            stage.minFilter = D3DTEXF_LINEAR;
            stage.magFilter = D3DTEXF_POINT;
            stage.mipFilter = mipFilter;
            const MipChoice got = chooseMip(stage, image, lod);
            const MipChoice want = chooseMip(stage, image, expected);
            if (got.level != want.level || got.weight != want.weight || got.filter != want.filter) {
                return testing::AssertionFailure()
                       << "level of detail " << lod << " reads level " << got.level << " weight "
                       << got.weight << " filter " << got.filter << ", " << expected
                       << " reads level " << want.level << " weight " << want.weight << " filter "
                       << want.filter << " (mip filter " << mipFilter << ", " << image.levels.size()
                       << " levels)";
            }
        }
    }
    return testing::AssertionSuccess();
}

} // namespace platform::d3d9
