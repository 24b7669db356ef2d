// The one seam between the device's front end (API, transforms, lighting, clipping) and its back
// end (triangle set-up, spans, sampling, blending). The front end hands over triangles in screen
// space together with the pixel pipeline derived from the device state; the back end culls,
// rasterises them with Direct3D 9's rules and writes the colour and depth buffers.
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/internal/Fog.h"
#include "platform/d3d9/internal/TextureImage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::d3d9 {

constexpr unsigned kPipelineStages = kD3DTextureStageCount;

// One corner of a triangle after projection. Pixel centres lie at integer screen coordinates.
struct RasterVertex {
    float x = 0;                  // screen x: clip x = -1 is the centre of pixel column 0
    float y = 0;                  // screen y: clip y = 1 is the centre of pixel row 0
    float z = 0;                  // clip z / w, 0 to 1
    float rhw = 1;                // 1 / w, positive
    std::array<float, 4> color{}; // r, g, b, a on a 0 to 255 scale
    std::array<std::array<float, 2>, kPipelineStages> tex{}; // u, v of each stage
    float fog = 1.0f;                                        // the vertex fog factor, 1 for none
};

struct StageSetup {
    DWORD colorOp = D3DTOP_DISABLE;
    DWORD colorArg1 = D3DTA_TEXTURE;
    DWORD colorArg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_DISABLE;
    DWORD alphaArg1 = D3DTA_TEXTURE;
    DWORD alphaArg2 = D3DTA_CURRENT;
    const TextureImage* texture = nullptr; // null: the stage's texture reads as opaque white
    DWORD addressU = D3DTADDRESS_WRAP;
    DWORD addressV = D3DTADDRESS_WRAP;
    DWORD magFilter = D3DTEXF_POINT;
    DWORD minFilter = D3DTEXF_POINT;
    DWORD mipFilter = D3DTEXF_NONE;
};

// Everything the back end needs of the device state, rebuilt by the front end when it changed.
struct PixelPipeline {
    unsigned stageCount = 0; // stages before the first one whose colour operation is DISABLE
    std::array<StageSetup, kPipelineStages> stages{};
    std::uint32_t textureFactor = 0xFFFFFFFFu;

    DWORD cullMode = D3DCULL_CCW;
    bool depthTest = false; // also enables depth writes (when depthWrite)
    bool wBuffer = false;   // compare a value that grows with w instead of z / w
    bool depthWrite = true;
    DWORD depthFunc = D3DCMP_LESSEQUAL;

    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE;
    DWORD destBlend = D3DBLEND_ZERO;
    std::uint32_t blendFactor = 0xFFFFFFFFu;

    FogSetup fog; // mixed in after the texture stages, before blending

    bool generalPathOnly = false; // no fast path: every pixel shaded, tested and blended in full
};

constexpr std::uint32_t kDepthMax = 0xFFFFFFu;

// Depth in the upper 24 bits and stencil in the lower 8 of each value. A clear of the whole
// buffer is only noted; the values are written when something first reads or writes them, so
// frames that never use depth never pay for clearing it.
class DepthBuffer {
public:
    explicit DepthBuffer(std::size_t size) : values_(size, kDepthMax << 8) {}

    void clearAll(std::uint32_t value) {
        pending_ = true;
        pendingValue_ = value;
    }
    // Every value becomes (value & keepMask) | newBits: a clear still pending takes the change
    // into its one value, so nothing is written now.
    void clearMasked(std::uint32_t keepMask, std::uint32_t newBits) {
        if (pending_) {
            pendingValue_ = (pendingValue_ & keepMask) | newBits;
            return;
        }
        maskValues(values_.data(), values_.size(), keepMask, newBits);
    }
    std::uint32_t* data() {
        if (pending_) {
            std::fill(values_.begin(), values_.end(), pendingValue_);
            pending_ = false;
        }
        return values_.data();
    }

private:
    static void maskValues(std::uint32_t* values, std::size_t count, std::uint32_t keepMask,
                           std::uint32_t newBits);

    std::vector<std::uint32_t> values_;
    bool pending_ = false;
    std::uint32_t pendingValue_ = 0;
};

struct RenderTarget {
    unsigned width = 0;
    unsigned height = 0;
    std::uint32_t* color = nullptr; // A8R8G8B8, rows top to bottom
    DepthBuffer* depth = nullptr;   // null when the device has no depth buffer
};

// Largest distance from the screen, in pixels, that a vertex handed to drawTriangle may have; the
// front end clips against a guard band inside it.
constexpr float kGuardBandPixels = 262144.0f;

// Culls, sets up and rasterises one triangle.
void drawTriangle(const RenderTarget& target, const PixelPipeline& pipeline, const RasterVertex& v0,
                  const RasterVertex& v1, const RasterVertex& v2);

} // namespace platform::d3d9
