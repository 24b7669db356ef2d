// The device's API: scenes, Clear, Present, the state setters and getters, resource creation and
// state blocks. Drawing lives in DeviceDraw.cpp.
#include "platform/d3d9/internal/Device.h"

#include "platform/d3d9/D3D9Readback.h"
#include "platform/d3d9/internal/Simd.h"
#include "platform/d3d9/internal/StateBlock.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace platform::d3d9 {

namespace {

// Largest back buffer edge accepted.
constexpr UINT kMaxBackBufferSize = 16384;

// Fills a whole buffer with streaming stores: the colour buffer is larger than the caches and
// is about to be overwritten or blended row by row anyway.
void fillColor(std::uint32_t* data, std::size_t count, std::uint32_t value) {
    std::size_t i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    // Streaming stores need a 16-byte aligned address, so up to three pixels are written singly
    // first: an address ending in 4 takes three steps, to 8, 12 and 16.
    while (i < count && (reinterpret_cast<std::uintptr_t>(data + i) & 15u) != 0) {
        data[i++] = value;
    }
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 4 <= count; i += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(data + i), v);
    }
    // Streaming stores are weakly ordered; the fence completes them before any later store.
    _mm_sfence();
#endif
    // Writes the last zero to three pixels, or the whole buffer where SSE2 is not used.
    for (; i < count; ++i) {
        data[i] = value;
    }
}

std::uint32_t depthValue(float z) {
    const double clamped = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f; // NaN becomes 0
    // Adding 0.5 makes the truncating cast round to the nearest step; z = 1 still gives exactly
    // kDepthMax.
    return static_cast<std::uint32_t>(clamped * double(kDepthMax) + 0.5);
}

} // namespace

// Null stands both for a refused size and for a failed allocation, so a caller cannot tell them
// apart. The edge limit also bounds the memory that the constructor asks for.
Device* Device::create(const D3DPRESENT_PARAMETERS& parameters,
                       std::unique_ptr<Presenter> presenter) {
    const UINT width = parameters.BackBufferWidth;
    const UINT height = parameters.BackBufferHeight;
    if (width == 0 || height == 0 || width > kMaxBackBufferSize || height > kMaxBackBufferSize) {
        return nullptr;
    }
    try {
        return new Device(width, height, parameters.EnableAutoDepthStencil != FALSE,
                          std::move(presenter));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The picture starts as opaque black. liveHandle_ is a shared pointer to this object's address;
// state blocks receive it instead of a plain device pointer, and the destructor clears it.
Device::Device(unsigned width, unsigned height, bool autoDepthStencil,
               std::unique_ptr<Presenter> presenter)
    : width_(width), height_(height), autoDepthStencil_(autoDepthStencil),
      color_(std::size_t(width) * height, 0xFF000000u), depth_(std::size_t(width) * height),
      presenter_(std::move(presenter)), liveHandle_(std::make_shared<Device*>(this)),
      state_(defaultDeviceState(autoDepthStencil)) {}

// The address behind liveHandle_ is cleared before anything is released, so that a state block
// which still holds the handle does not find a half-destroyed device through it.
Device::~Device() {
    *liveHandle_ = nullptr;
    // A recording that was begun but not ended still belongs to the device.
    if (recording_ != nullptr) {
        recording_->Release();
    }
    for (TextureObject*& texture : textures_) {
        if (texture != nullptr) {
            texture->Release();
            texture = nullptr;
        }
    }
    if (streamSource_ != nullptr) {
        streamSource_->Release();
    }
    if (indices_ != nullptr) {
        indices_->Release();
    }
}

// The cast is unchecked: the argument must be an object that Device::create made. Null stays null.
Device* toDevice(IDirect3DDevice9* device) {
    return static_cast<Device*>(device);
}

// Scenes do not nest. The flag matters to drawTriangles, which refuses to draw outside a scene;
// Clear and Present do not look at it.
HRESULT Device::BeginScene() {
    if (inScene_) {
        return D3DERR_INVALIDCALL;
    }
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) {
        return D3DERR_INVALIDCALL;
    }
    inScene_ = false;
    return D3D_OK;
}

// Depth and stencil share one 32-bit value, so the flags become a mask of bits to keep and the new
// bits to put in. Clearing only the stencil to 5 gives keepMask 0xFFFFFF00 and newBits 5, and a
// stored 0x12345678 becomes 0x12345605.
HRESULT Device::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
    if ((rectCount != 0 && rects == nullptr) ||
        (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) {
        return D3DERR_INVALIDCALL;
    }
    // A device created without a depth-stencil buffer refuses these flags outright and leaves the
    // colour untouched too.
    if (!autoDepthStencil_ && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) {
        return D3DERR_INVALIDCALL;
    }
    const std::uint32_t depthBits = depthValue(z) << 8;
    const std::uint32_t stencilBits = stencil & 0xFFu;
    std::uint32_t keepMask = 0xFFFFFFFFu;
    if (flags & D3DCLEAR_ZBUFFER) {
        keepMask &= 0x000000FFu;
    }
    if (flags & D3DCLEAR_STENCIL) {
        keepMask &= 0xFFFFFF00u;
    }
    const std::uint32_t newBits = ((flags & D3DCLEAR_ZBUFFER) ? depthBits : 0) |
                                  ((flags & D3DCLEAR_STENCIL) ? stencilBits : 0);

    auto clearArea = [&](unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        // A mask that keeps every bit means that neither depth nor stencil was asked for, so the
        // depth buffer is left alone.
        std::uint32_t* depth = keepMask != 0xFFFFFFFFu ? depth_.data() : nullptr;
        for (unsigned y = y0; y < y1; ++y) {
            const std::size_t row = std::size_t(y) * width_;
            if (flags & D3DCLEAR_TARGET) {
                std::fill(color_.begin() + row + x0, color_.begin() + row + x1, color);
            }
            if (depth != nullptr) {
                for (unsigned x = x0; x < x1; ++x) {
                    depth[row + x] = (depth[row + x] & keepMask) | newBits;
                }
            }
        }
    };

    if (rectCount == 0) {
        if (flags & D3DCLEAR_TARGET) {
            fillColor(color_.data(), color_.size(), color);
        }
        // When both parts are cleared, every value becomes the same and no old one has to be read.
        // Clearing one part alone has to merge with what is stored.
        if (keepMask == 0) {
            depth_.clearAll(newBits);
        } else if (keepMask != 0xFFFFFFFFu) {
            depth_.clearMasked(keepMask, newBits);
        }
        return D3D_OK;
    }
    for (DWORD i = 0; i < rectCount; ++i) {
        const D3DRECT& r = rects[i];
        // Rectangles may reach outside the buffer and are cut to it: on a width of 640, x from -10
        // to 50 becomes 0 to 50. One that lies wholly outside or is inverted ends up with x0 >= x1
        // or y0 >= y1 and is skipped.
        const auto clampX = [&](LONG v) { return unsigned(std::clamp<LONG>(v, 0, LONG(width_))); };
        const auto clampY = [&](LONG v) { return unsigned(std::clamp<LONG>(v, 0, LONG(height_))); };
        const unsigned x0 = clampX(r.x1), x1 = clampX(r.x2);
        const unsigned y0 = clampY(r.y1), y1 = clampY(r.y2);
        if (x0 < x1 && y0 < y1) {
            clearArea(x0, y0, x1, y1);
        }
    }
    return D3D_OK;
}

// The rectangles, window and region are ignored: the presenter gets the whole colour buffer. A
// device without a presenter succeeds and keeps its picture for readColorBuffer.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
    if (presenter_ == nullptr) {
        return D3D_OK;
    }
    return presenter_->present(color_.data()) ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT Device::EvictManagedResources() {
    // Managed resources live in system memory only; there is no second copy to drop.
    return D3D_OK;
}

// Like the other setters that check recording_, this one has two destinations. Between
// BeginStateBlock and EndStateBlock the value goes only into the block, so the device's own state,
// and what the getter returns, stay as they were.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= D3DRS_COUNT) {
        return D3DERR_INVALIDCALL;
    }
    if (recording_ != nullptr) {
        recording_->recordRenderState(state, value);
        return D3D_OK;
    }
    state_.renderStates[state] = value;
    // The derived pipeline is not updated here; the next draw rebuilds it once, however many
    // states changed before it.
    pipelineDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (state >= D3DRS_COUNT || value == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = state_.renderStates[state];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    // Both indices are checked before use, since they address the state arrays directly and also
    // go to the recorder.
    if (stage >= kStageCount || type >= D3DTSS_COUNT) {
        return D3DERR_INVALIDCALL;
    }
    if (recording_ != nullptr) {
        recording_->recordStageState(stage, type, value);
        return D3D_OK;
    }
    // Values are stored unchecked; rebuildPipeline decides what an unknown operation means.
    state_.stageStates[stage][type] = value;
    pipelineDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (stage >= kStageCount || type >= D3DTSS_COUNT || value == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = state_.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    // Samplers and texture stages are paired one to one, hence the shared limit kStageCount.
    if (sampler >= kStageCount || type >= D3DSAMP_COUNT) {
        return D3DERR_INVALIDCALL;
    }
    if (recording_ != nullptr) {
        recording_->recordSamplerState(sampler, type, value);
        return D3D_OK;
    }
    state_.samplerStates[sampler][type] = value;
    pipelineDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (sampler >= kStageCount || type >= D3DSAMP_COUNT || value == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = state_.samplerStates[sampler][type];
    return D3D_OK;
}

// The new texture gains its reference before the old one loses its own. In the other order,
// binding the texture that is already bound could destroy it when the stage held the last
// reference.
void Device::bindTexture(DWORD stage, TextureObject* texture) {
    if (texture != nullptr) {
        texture->AddRef();
    }
    if (textures_[stage] != nullptr) {
        textures_[stage]->Release();
    }
    textures_[stage] = texture;
    pipelineDirty_ = true;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
    if (stage >= kStageCount) {
        return D3DERR_INVALIDCALL;
    }
    if (recording_ != nullptr) {
        recording_->recordTexture(stage, toTextureObject(texture));
        return D3D_OK;
    }
    // A null texture is valid here and empties the stage.
    bindTexture(stage, toTextureObject(texture));
    return D3D_OK;
}

// The returned texture carries a reference of its own that the caller must release. An empty stage
// gives null and still succeeds.
HRESULT Device::GetTexture(DWORD stage, IDirect3DTexture9** texture) {
    if (stage >= kStageCount || texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = textures_[stage];
    if (*texture != nullptr) {
        (*texture)->AddRef();
    }
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (state >= D3DTS_COUNT || matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (recording_ != nullptr) {
        recording_->recordTransform(state, *matrix);
        return D3D_OK;
    }
    // The matrix is copied, so the caller may change its own afterwards without affecting later
    // draws.
    state_.transforms[state] = *matrix;
    pipelineDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (state >= D3DTS_COUNT || matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *matrix = state_.transforms[state];
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (recording_ != nullptr) {
        recording_->recordMaterial(*material);
        return D3D_OK;
    }
    state_.material = *material;
    // Draws read the material straight from state_; the flag is set here as in the other setters.
    pipelineDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *material = state_.material;
    return D3D_OK;
}

// The output is set to null before the remaining checks, so a failed call never leaves an old
// pointer in it. Usage and the shared handle are ignored.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD /*usage*/,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                              HANDLE* /*sharedHandle*/) {
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    // Only the two formats with 32 bits per pixel are accepted.
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
        return D3DERR_INVALIDCALL;
    }
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize) {
        return D3DERR_INVALIDCALL;
    }
    TextureObject* created = TextureObject::create(width, height, levels, pool);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    *texture = created;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD /*usage*/, DWORD /*fvf*/, D3DPOOL /*pool*/,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* /*sharedHandle*/) {
    if (buffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    // Limiting the length bounds the allocation; a zero length is refused rather than giving an
    // empty buffer.
    if (length == 0 || length > kMaxBufferLength) {
        return D3DERR_INVALIDCALL;
    }
    VertexBufferObject* created = VertexBufferObject::create(length);
    if (created == nullptr) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *buffer = created;
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD /*usage*/, D3DFORMAT format, D3DPOOL /*pool*/,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* /*sharedHandle*/) {
    if (buffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    // Only 16-bit indices are accepted, and DrawIndexedPrimitive relies on that when it counts and
    // copies them.
    if (length == 0 || length > kMaxBufferLength || format != D3DFMT_INDEX16) {
        return D3DERR_INVALIDCALL;
    }
    IndexBufferObject* created = IndexBufferObject::create(length, format);
    if (created == nullptr) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *buffer = created;
    return D3D_OK;
}

// Any value is accepted here; a format that layoutOf cannot describe makes the draw fail instead.
// The pipeline stays valid because the format is read for each vertex.
HRESULT Device::SetFVF(DWORD fvf) {
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                UINT stride) {
    // All fields of a vertex come from one interleaved buffer, so stream 0 is the only one.
    if (stream != 0) {
        return D3DERR_INVALIDCALL;
    }
    VertexBufferObject* source = toVertexBufferObject(buffer);
    // The new buffer is referenced before the old one is released, as in bindTexture, so that
    // setting the same buffer again is harmless.
    if (source != nullptr) {
        source->AddRef();
    }
    if (streamSource_ != nullptr) {
        streamSource_->Release();
    }
    streamSource_ = source;
    // Offset and stride are not checked against the buffer here; DrawIndexedPrimitive works out
    // from them how many vertices fit.
    streamOffset_ = offset;
    streamStride_ = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
    // Null unbinds the index buffer, after which DrawIndexedPrimitive is refused.
    IndexBufferObject* source = toIndexBufferObject(buffer);
    if (source != nullptr) {
        source->AddRef();
    }
    if (indices_ != nullptr) {
        indices_->Release();
    }
    indices_ = source;
    return D3D_OK;
}

// Only one block can be recorded at a time. From here until EndStateBlock, the setters that check
// recording_ write into the block.
HRESULT Device::BeginStateBlock() {
    if (recording_ != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    try {
        recording_ = new StateBlockObject(liveHandle_);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** stateBlock) {
    if (stateBlock == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *stateBlock = nullptr;
    if (recording_ == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *stateBlock = recording_;
    // The device's reference passes to the caller, so there is no AddRef, and clearing recording_
    // sends later setters back to the device state.
    recording_ = nullptr;
    return D3D_OK;
}

D3DPRESENT_PARAMETERS headlessPresentParameters(UINT width, UINT height) {
    // Value initialisation leaves every field not set below at zero, the window handle included.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    return parameters;
}

ColorBuffer readColorBuffer(IDirect3DDevice9* device) {
    ColorBuffer buffer;
    if (device == nullptr) {
        return buffer;
    }
    const Device* software = toDevice(device);
    buffer.width = software->width();
    buffer.height = software->height();
    // The pixels are copied, so later draws do not alter the returned picture. A null device gives
    // an empty one of size 0 by 0.
    buffer.pixels = software->colorBuffer();
    return buffer;
}

} // namespace platform::d3d9
