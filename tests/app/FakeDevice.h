// A device of the tests' own: records the calls that matter to the frame loop and the image
// layer, keeps the states it is given, and answers Present and CreateVertexBuffer with results a
// test chooses. It draws nothing.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Raw bytes from DrawPrimitiveUP are copied straight into this struct, so its field order and its
// 24 bytes (three floats, a DWORD, two floats) have to match the vertices the code under test
// submits.
struct FakeVertex {
    float x, y, z;
    DWORD diffuse;
    float u, v;
};

// System memory stands in for the buffer, and its address is handed out by Lock. The object
// outlives its last Release, so a test can still read its contents and counters afterwards;
// FakeDevice::deleteBuffers frees it.
class FakeVertexBuffer : public IDirect3DVertexBuffer9 {
public:
    explicit FakeVertexBuffer(UINT length) : bytes(length) {}
    virtual ~FakeVertexBuffer() = default;
    ULONG AddRef() override { return ++refs; }
    // Only counts. Deleting at zero would leave a dangling pointer in FakeDevice::buffers and lead
    // deleteBuffers to delete the object twice.
    ULONG Release() override {
        const ULONG left = --refs;
        ++releases;
        return left;
    }
    // Offset, size and flags are ignored: the pointer is to the start of the whole storage. Writes
    // through it land directly in bytes, so Unlock has nothing to copy back.
    HRESULT Lock(UINT, UINT, void** data, DWORD) override {
        *data = bytes.data();
        return D3D_OK;
    }
    HRESULT Unlock() override { return D3D_OK; }
    std::vector<unsigned char> bytes;
    // Starts at 1 for the reference the creator receives, so one Release without an AddRef brings
    // it to 0.
    ULONG refs = 1;
    int releases = 0;
};

class FakeDevice : public IDirect3DDevice9 {
public:
    virtual ~FakeDevice() = default;
    // Called with the name of every recorded call, after it is recorded.
    std::function<void(const std::string&)> onCall;
    // Names in call order. Most state setters and all getters leave no entry here; their effect is
    // read from the fields below.
    std::vector<std::string> calls;
    HRESULT presentResult = D3D_OK;
    HRESULT createVertexBufferResult = D3D_OK;
    // Successfully created buffers in creation order. The pointers own their objects until
    // deleteBuffers runs; the device's destructor does not free them.
    std::vector<FakeVertexBuffer*> buffers;

    DWORD clearFlags = 0;
    D3DCOLOR clearColor = 0;
    // Lies outside the 0 to 1 depth range, so a test can tell that Clear has not yet run.
    float clearZ = -1.0f;
    DWORD clearStencil = 99;
    std::map<DWORD, DWORD> renderStates;
    // Keyed by stage, then state type, so the same state on two stages is kept apart.
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> samplerStates;
    std::map<DWORD, D3DMATRIX> transforms;
    IDirect3DTexture9* texture0 = nullptr;
    DWORD fvf = 0;
    IDirect3DVertexBuffer9* stream0 = nullptr;
    UINT stream0Stride = 0;
    // The vertices of the last DrawPrimitiveUP and the render states in force at that moment.
    std::vector<FakeVertex> drawnVertices;
    std::map<DWORD, DWORD> renderStatesAtDraw;
    UINT drawnPrimitives = 0;
    UINT drawnStride = 0;
    D3DPRIMITIVETYPE drawnType = D3DPT_TRIANGLELIST;

    // The device's lifetime is not counted: both results are constants, and Release destroys
    // nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    HRESULT BeginScene() override { return record("BeginScene"); }
    HRESULT EndScene() override { return record("EndScene"); }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        clearFlags = flags;
        clearColor = color;
        clearZ = z;
        clearStencil = stencil;
        return record("Clear");
    }
    // The result is read after recording, so an onCall handler can still change presentResult for
    // this very call.
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override {
        record("Present");
        return presentResult;
    }
    HRESULT EvictManagedResources() override { return record("EvictManagedResources"); }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        renderStates[state] = value;
        return D3D_OK;
    }
    // A state never set reads as 0. The count check keeps the lookup from inserting an entry, so
    // renderStates holds only what was actually set.
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        *value = renderStates.count(state) != 0 ? renderStates[state] : 0;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        stageStates[{stage, type}] = value;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                 DWORD* value) override {
        *value = stageStates.count({stage, type}) != 0 ? stageStates[{stage, type}] : 0;
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        samplerStates[{sampler, type}] = value;
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
        *value = samplerStates.count({sampler, type}) != 0 ? samplerStates[{sampler, type}] : 0;
        return D3D_OK;
    }
    // Only stage 0 is remembered; other stages succeed without effect. The pointer is stored
    // without AddRef, so the texture must stay alive for as long as it is used through the device.
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override {
        if (stage == 0) {
            texture0 = texture;
        }
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD, IDirect3DTexture9** texture) override {
        *texture = texture0;
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        transforms[state] = *matrix;
        return D3D_OK;
    }
    // Unlike the other getters, this adds a zeroed matrix to transforms when the state was never
    // set.
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        *matrix = transforms[state];
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return D3D_OK; }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return D3D_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return D3D_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3D_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    // Fails without recording the call or writing to the output pointer.
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**,
                          HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD bufferFvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE*) override {
        // The arguments become part of the name, in decimal: length 96, usage 8, FVF 322 and pool
        // 0 give "CreateVertexBuffer 96 8 322 0". Recording comes first, so refused attempts
        // appear in calls too.
        record("CreateVertexBuffer " + std::to_string(length) + " " + std::to_string(usage) + " " +
               std::to_string(bufferFvf) + " " + std::to_string(pool));
        // Anything other than D3D_OK refuses the buffer, leaving the caller a null pointer and
        // buffers unchanged.
        if (createVertexBufferResult != D3D_OK) {
            *buffer = nullptr;
            return createVertexBufferResult;
        }
        auto* created = new FakeVertexBuffer(length);
        buffers.push_back(created);
        *buffer = created;
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**,
                              HANDLE*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetFVF(DWORD value) override {
        fvf = value;
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT,
                            UINT stride) override {
        if (stream == 0) {
            stream0 = buffer;
            stream0Stride = stride;
        }
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return D3D_OK; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override {
        drawnType = type;
        drawnPrimitives = primitiveCount;
        drawnStride = stride;
        // Primitive count plus 2 is the vertex count of a strip or fan: 2 triangles give 4
        // vertices. The caller's array must hold at least that many FakeVertex, since the copy
        // below reads them all.
        drawnVertices.assign(primitiveCount + 2, FakeVertex{});
        std::memcpy(drawnVertices.data(), vertices, drawnVertices.size() * sizeof(FakeVertex));
        // A copy, because the code under test may restore its render states after drawing. It is
        // taken before record, so an onCall handler already sees the finished draw.
        renderStatesAtDraw = renderStates;
        return record("DrawPrimitiveUP");
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override {
        return D3D_OK;
    }
    HRESULT BeginStateBlock() override { return D3D_OK; }
    HRESULT EndStateBlock(IDirect3DStateBlock9**) override { return D3DERR_INVALIDCALL; }

    // Call this once nothing uses the buffers any more, stream0 included, as that pointer is not
    // reset. Clearing the list makes a second call harmless.
    void deleteBuffers() {
        for (FakeVertexBuffer* buffer : buffers) {
            delete buffer;
        }
        buffers.clear();
    }

private:
    // The name is appended before the handler runs, so the handler finds its own call last in
    // calls. The constant D3D_OK lets simple methods return this result directly.
    HRESULT record(const std::string& name) {
        calls.push_back(name);
        if (onCall) {
            onCall(name);
        }
        return D3D_OK;
    }
};
