// A device of the tests' own that records what the engine and the demo's parts ask of it: every
// call in order as text, the states as a real device would hold them (only those ever set or
// given a default), the buffers it made and how often each was released, the arguments of the
// last Clear and the last DrawPrimitiveUP. State blocks record the state calls between Begin and
// End and replay them. Present and the buffer calls answer what a test chooses. It draws nothing.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "tests/support/LayerVertex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

// A reference-counted buffer that remembers its bytes, its releases and whether it is alive.
template <typename Interface> class FakeBuffer final : public Interface {
public:
    std::vector<unsigned char> bytes;
    int refs = 1;
    int releases = 0;
    int locks = 0;
    HRESULT lockResult = D3D_OK;

    explicit FakeBuffer(UINT length) : bytes(length) {}
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override {
        ++releases;
        return static_cast<ULONG>(--refs);
    }
    HRESULT Lock(UINT, UINT, void** data, DWORD) override {
        ++locks;
        if (lockResult != D3D_OK) {
            return lockResult;
        }
        *data = bytes.data();
        return D3D_OK;
    }
    HRESULT Unlock() override { return D3D_OK; }
};

using FakeVertexBuffer = FakeBuffer<IDirect3DVertexBuffer9>;
using FakeIndexBuffer = FakeBuffer<IDirect3DIndexBuffer9>;

class RecordingDevice;

class FakeStateBlock final : public IDirect3DStateBlock9 {
public:
    std::vector<std::function<void(RecordingDevice&)>> replay;
    std::vector<std::string> recordedCalls;
    RecordingDevice* device = nullptr;
    int refs = 1;
    int applies = 0;

    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT Apply() override;
};

class RecordingDevice : public IDirect3DDevice9 {
public:
    std::vector<std::string> calls;
    std::map<DWORD, DWORD> renderStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;   // by stage and type
    std::map<std::pair<DWORD, DWORD>, DWORD> samplerStates; // by sampler and type
    std::map<DWORD, IDirect3DTexture9*> textures;
    std::map<DWORD, D3DMATRIX> transforms;
    D3DMATERIAL9 material = {};
    std::map<DWORD, D3DLIGHT9> lights;
    std::map<DWORD, bool> lightsEnabled;
    std::vector<std::unique_ptr<FakeVertexBuffer>> vertexBuffers;
    std::vector<std::unique_ptr<FakeIndexBuffer>> indexBuffers;
    std::vector<std::unique_ptr<FakeStateBlock>> stateBlocks;
    // What the buffer calls answer, to provoke the engine's failure paths.
    HRESULT vertexCreateResult = D3D_OK;
    HRESULT indexCreateResult = D3D_OK;
    HRESULT vertexLockResult = D3D_OK;
    HRESULT indexLockResult = D3D_OK;
    HRESULT presentResult = D3D_OK;

    // The arguments of the last Clear.
    DWORD clearFlags = 0;
    D3DCOLOR clearColor = 0;
    float clearZ = -1.0f;
    DWORD clearStencil = 99;
    // The vertex format and stream 0 as last set.
    DWORD fvf = 0;
    IDirect3DVertexBuffer9* stream0 = nullptr;
    UINT stream0Stride = 0;
    // The last DrawPrimitiveUP: its vertices (kept when they are layer vertices) and the render
    // states in force at that moment.
    D3DPRIMITIVETYPE drawnType = D3DPT_TRIANGLELIST;
    UINT drawnPrimitives = 0;
    UINT drawnStride = 0;
    std::vector<test_support::LayerVertex> drawnVertices;
    std::map<DWORD, DWORD> renderStatesAtDraw;

    RecordingDevice();

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT BeginScene() override { return log("BeginScene"); }
    HRESULT EndScene() override { return log("EndScene"); }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override {
        return log("Present", presentResult);
    }
    HRESULT EvictManagedResources() override { return log("EvictManagedResources"); }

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
    HRESULT SetMaterial(const D3DMATERIAL9* value) override;
    HRESULT GetMaterial(D3DMATERIAL9* value) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;

    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**,
                          HANDLE*) override {
        return log("CreateTexture", D3DERR_NOTAVAILABLE);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD vertexFormat, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;

    HRESULT SetFVF(DWORD value) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT vertexCount, UINT startIndex, UINT primitiveCount) override;

    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override;

    // Index of a buffer this device made, or -1.
    int indexOf(const IDirect3DVertexBuffer9* buffer) const;

private:
    HRESULT log(std::string call, HRESULT result = D3D_OK);
    // Runs a state change now, or keeps it in the block being recorded.
    HRESULT stateCall(std::string call, std::function<void(RecordingDevice&)> change);

    FakeStateBlock* recording = nullptr;
    bool replaying = false;
    friend class FakeStateBlock;
};

} // namespace enginetest
