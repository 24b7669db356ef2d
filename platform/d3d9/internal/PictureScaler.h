// Scales a picture of 32-bit pixels into a larger or smaller output of the same pixel layout,
// keeping the picture's aspect ratio: bilinear filtering with the output's pixel centres mapped
// onto the picture's (edges clamped, as a texture with linear filtering and clamped addressing
// would give), the picture centred as fitPicture places it, black bars around it. Each channel
// comes out within 2 of the exact bilinear value. What a window without a GPU is shown through;
// touches only the memory it is given. Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Presenter.h"

#include <cstdint>
#include <vector>

namespace platform::d3d9 {

class PictureScaler {
public:
    // The fastest code the processor runs (AVX2 where it has it), or the baseline code, which
    // tests compare with it: both give the same pixels.
    enum class Code { fastest, baseline };

    // A picture of at least one pixel each way.
    PictureScaler(unsigned pictureWidth, unsigned pictureHeight, Code code = Code::fastest);

    // Fills the whole output: `outputPitch` is in pixels, at least `outputWidth`. Tables for a
    // new output size are built on the first frame of that size and kept.
    void scale(const std::uint32_t* picture, std::uint32_t* output, int outputWidth,
               int outputHeight, int outputPitch);

private:
    // Where one output column or row takes its two source texels and the weight of the second,
    // in 256ths.
    struct Tap {
        unsigned first;
        unsigned second;
        unsigned weight;
    };
    static std::vector<Tap> tapsFor(unsigned sourceSize, int outputSize);
    using BlendRows = void (*)(const std::uint32_t* first, const std::uint32_t* second,
                               unsigned weight, std::uint32_t* output, int width);
    static BlendRows chooseBlendRows(Code code);

    void prepare(int outputWidth, int outputHeight);
    void scaleRow(const std::uint32_t* sourceRow, std::uint32_t* scaledRow) const;
    const std::uint32_t* scaledSourceRow(const std::uint32_t* picture, unsigned row);

    unsigned pictureWidth_;
    unsigned pictureHeight_;
    BlendRows blendRows_;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    FitRect fit_{0, 0, 0, 0};
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    // Per output column, the two texels' weights for each channel, laid out as the vector code
    // multiplies them.
    std::vector<std::uint16_t> columnWeights_;
    // Two source rows scaled to the fitted width, and which source rows they hold.
    std::vector<std::uint32_t> scaledRows_[2];
    unsigned scaledRowOf_[2] = {~0u, ~0u};
    unsigned nextSlot_ = 0;
};

} // namespace platform::d3d9
