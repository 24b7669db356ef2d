// The software Direct3D 9 device: its API surface, its state and its buffers. The setters store
// values and mark the derived pipeline dirty; a draw rebuilds it once and runs the front end
// (DeviceDraw.cpp), which hands triangles to the back end (Rasterizer.cpp) through Pipeline.h.
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/internal/DeviceState.h"
#include "platform/d3d9/internal/Lighting.h"
#include "platform/d3d9/internal/Pipeline.h"
#include "platform/d3d9/internal/Presenter.h"
#include "platform/d3d9/internal/Resources.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::d3d9 {

class StateBlockObject;

class Device final : public RefCounted<Device, IDirect3DDevice9> {
public:
    // Null when the parameters cannot be met; `presenter` is null for a headless device.
    static Device* create(const D3DPRESENT_PARAMETERS& parameters,
                          std::unique_ptr<Presenter> presenter);

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT EvictManagedResources() override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DTexture9** texture) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override; // DeviceLights.cpp
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override;

    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT vertexCount, UINT startIndex, UINT primitiveCount) override;

    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override;

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    const std::vector<std::uint32_t>& colorBuffer() const { return color_; }
    // For drawing that bypasses the pipeline (the text of the font stand-in).
    std::vector<std::uint32_t>& mutableColorBuffer() { return color_; }

    // Draws every pixel through the back end's general path, bypassing its fast paths, so that
    // tests can check each fast path against it.
    void forceGeneralPath(bool force) { pipeline_.generalPathOnly = force; }

    // Set on creation, cleared when the device dies: state blocks outliving their device hold it.
    const std::shared_ptr<Device*>& liveHandle() const { return liveHandle_; }

private:
    Device(unsigned width, unsigned height, bool autoDepthStencil,
           std::unique_ptr<Presenter> presenter);
    friend class RefCounted<Device, IDirect3DDevice9>;
    ~Device();

    // Where the vertices of a draw come from, checked against their storage.
    struct VertexSource {
        const std::byte* data = nullptr;
        std::size_t vertexCount = 0; // vertices that may be read
        UINT stride = 0;
    };
    // What the front end needs of the state for every vertex.
    struct VertexSetup {
        D3DMATRIX worldViewProjection{};
        D3DMATRIX worldView{};
        D3DMATRIX normalMatrix{}; // inverse transpose of the world-view's upper 3×3
        bool lighting = false;
        std::array<float, 4> globalAmbient{}; // r, g, b, a from 0 to 1
        bool colorVertex = true;
        DWORD diffuseSource = D3DMCS_COLOR1;
        DWORD ambientSource = D3DMCS_MATERIAL;
        DWORD emissiveSource = D3DMCS_MATERIAL;
        bool normalizeNormals = false;
        bool cameraSpaceNeeded = false; // a stage generates a camera-space coordinate
        float guardX = 1.0f;            // guard band half-widths in clip space (× w)
        float guardY = 1.0f;
    };

    // One vertex after transformation, lighting and texture coordinate generation.
    struct TransformedVertex {
        std::array<float, 4> clip{};  // x, y, z, w
        std::array<float, 4> color{}; // r, g, b, a on a 0 to 255 scale
        std::array<std::array<float, 2>, kStageCount> tex{};
        float fog = 1.0f; // the vertex fog factor
    };
    // A vertex of a draw after the per-vertex work, kept for every triangle that shares it: when
    // it lies inside every clip plane it is also projected, and a triangle of three such vertices
    // goes to the back end without clipping.
    struct CachedVertex {
        TransformedVertex transformed;
        bool inside = false; // finite and inside the clip volume: `projected` holds its projection
        RasterVertex projected;
    };

    void bindTexture(DWORD stage, TextureObject* texture);
    void rebuildPipeline();
    HRESULT drawTriangles(D3DPRIMITIVETYPE type, UINT primitiveCount, const VertexSource& source,
                          const std::uint16_t* indices, INT baseVertexIndex);
    TransformedVertex processVertex(const std::byte* vertex, DWORD fvf) const;
    void cacheVertex(const std::byte* vertex, CachedVertex& cached) const;
    float clipDistance(const TransformedVertex& v, int plane) const;
    bool insideClipVolume(const TransformedVertex& v) const;
    RasterVertex project(const TransformedVertex& v) const;
    RenderTarget renderTarget();
    void drawCachedTriangle(const CachedVertex& a, const CachedVertex& b, const CachedVertex& c);
    void clipAndDraw(const TransformedVertex& a, const TransformedVertex& b,
                     const TransformedVertex& c);

    unsigned width_;
    unsigned height_;
    bool autoDepthStencil_;
    std::vector<std::uint32_t> color_;
    DepthBuffer depth_;
    std::unique_ptr<Presenter> presenter_;
    std::shared_ptr<Device*> liveHandle_;

    DeviceState state_;
    LightTable lights_;
    std::array<TextureObject*, kStageCount> textures_{};
    DWORD fvf_ = 0;
    VertexBufferObject* streamSource_ = nullptr;
    UINT streamOffset_ = 0;
    UINT streamStride_ = 0;
    IndexBufferObject* indices_ = nullptr;
    StateBlockObject* recording_ = nullptr;
    bool inScene_ = false;

    // Derived from state_ by rebuildPipeline.
    bool pipelineDirty_ = true;
    PixelPipeline pipeline_;
    VertexSetup vertexSetup_;
    std::vector<CachedVertex> vertexCache_;
    std::vector<std::uint8_t> vertexDone_;
};

Device* toDevice(IDirect3DDevice9* device);

} // namespace platform::d3d9
