// The recording device's bookkeeping; its starting states come from the software device's table
// of Direct3D 9 defaults.
#include "tests/support/RecordingDevice.h"

#include "platform/d3d9/internal/DeviceState.h"

#include <cstring>
#include <utility>

namespace enginetest {

// Runs the changes that stateCall stored, in the order they were recorded. Those changes write
// straight into the device's state maps instead of going through the Set methods, so applying a
// block of five changes adds one "StateBlock::Apply" to calls, not five more entries. The device
// pointer must be set first, which BeginStateBlock does.
HRESULT FakeStateBlock::Apply() {
    ++applies;
    device->calls.push_back("StateBlock::Apply");
    device->replaying = true;
    for (auto& change : replay) {
        change(*device);
    }
    device->replaying = false;
    return D3D_OK;
}

// Writes the maps directly, without stateCall, so calls is still empty when a test begins.
RecordingDevice::RecordingDevice() {
    // The Direct3D 9 defaults the tests look at, with the values the software device starts with
    // (created with a depth buffer); the rest stay unset, so that a test sees what was set.
    const platform::d3d9::DeviceState defaults = platform::d3d9::defaultDeviceState(true);
    // A state left out of this list has no entry in renderStates, and GetRenderState answers 0 for
    // it until something sets it.
    for (const D3DRENDERSTATETYPE state :
         {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_CULLMODE, D3DRS_LIGHTING, D3DRS_SRCBLEND,
          D3DRS_DESTBLEND, D3DRS_TEXTUREFACTOR, D3DRS_COLORVERTEX, D3DRS_DIFFUSEMATERIALSOURCE,
          D3DRS_SPECULARMATERIALSOURCE}) {
        renderStates[state] = defaults.renderStates[state];
    }
    // Every stage gets the same seven stage states and two sampler states, each read from that
    // stage's own row of the defaults.
    for (DWORD stage = 0; stage < kD3DTextureStageCount; ++stage) {
        for (const D3DTEXTURESTAGESTATETYPE type :
             {D3DTSS_COLOROP, D3DTSS_ALPHAOP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG1,
              D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX}) {
            stageStates[{stage, type}] = defaults.stageStates[stage][type];
        }
        for (const D3DSAMPLERSTATETYPE type : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) {
            samplerStates[{stage, type}] = defaults.samplerStates[stage][type];
        }
    }
}

namespace {

// The value kept under a key, or 0 (the state was never set nor given a default).
template <typename Key> DWORD stateOf(const std::map<Key, DWORD>& states, const Key& key) {
    // Looks up with find because operator[] would insert the missing key, and a mere read would
    // then look like a state that had been set.
    const auto found = states.find(key);
    return found == states.end() ? 0 : found->second;
}

} // namespace

// Gives back the result it was handed, so a method can note its call and answer in one statement.
HRESULT RecordingDevice::log(std::string call, HRESULT result) {
    calls.push_back(std::move(call));
    return result;
}

// The path shared by all the state setters. While a block is being recorded the change is only
// stored, so the Get methods still answer the old value until the block is applied; otherwise it
// runs at once. The text goes into calls in both cases.
HRESULT RecordingDevice::stateCall(std::string call, std::function<void(RecordingDevice&)> change) {
    if (recording != nullptr && !replaying) {
        // The text is copied here and moved only afterwards, since calls needs it as well.
        recording->recordedCalls.push_back(call);
        recording->replay.push_back(std::move(change));
        return log(std::move(call));
    }
    change(*this);
    return log(std::move(call));
}

// The text holds plain numbers: state 137 set to 0 is logged as "SetRenderState(137,0)". The
// lambda captures by value because it may run long after this call has returned.
HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    return stateCall("SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")",
                     [=](RecordingDevice& d) { d.renderStates[state] = value; });
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    *value = stateOf<DWORD>(renderStates, state);
    return D3D_OK;
}

// The text gives stage, type and value in that order; the map is keyed by the pair of stage and
// type, so the same type on two stages stays apart.
HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                              DWORD value) {
    return stateCall("SetTextureStageState(" + std::to_string(stage) + "," + std::to_string(type) +
                         "," + std::to_string(value) + ")",
                     [=](RecordingDevice& d) {
                         d.stageStates[{stage, type}] = value;
                     });
}

HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                              DWORD* value) {
    *value = stateOf(stageStates, std::pair<DWORD, DWORD>(stage, type));
    return D3D_OK;
}

HRESULT RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return stateCall("SetSamplerState(" + std::to_string(sampler) + "," + std::to_string(type) +
                         "," + std::to_string(value) + ")",
                     [=](RecordingDevice& d) {
                         d.samplerStates[{sampler, type}] = value;
                     });
}

// Answers 0 for a pair that was never set; beyond the two address modes filled in by the
// constructor, that is every type until a call sets it.
HRESULT RecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    *value = stateOf(samplerStates, std::pair<DWORD, DWORD>(sampler, type));
    return D3D_OK;
}

// The text tells only null from non-null. To check which texture was bound, compare the pointer in
// textures; it is stored without adding a reference and is not followed here.
HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
    return stateCall("SetTexture(" + std::to_string(stage) + "," +
                         (texture == nullptr ? "null" : "texture") + ")",
                     [=](RecordingDevice& d) { d.textures[stage] = texture; });
}

// A stage never set answers null, and the lookup leaves a null entry for it in textures. No
// reference is added for the caller.
HRESULT RecordingDevice::GetTexture(DWORD stage, IDirect3DTexture9** texture) {
    *texture = textures[stage];
    return D3D_OK;
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    // Copied now because a recorded change runs only when its block is applied, when the caller's
    // matrix may be gone. SetMaterial and SetLight copy for the same reason.
    const D3DMATRIX copy = *matrix;
    return stateCall("SetTransform(" + std::to_string(state) + ")",
                     [=](RecordingDevice& d) { d.transforms[state] = copy; });
}

// A transform never set comes back as all zeros, not as the identity, because the map creates a
// zeroed matrix for a new key.
HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    *matrix = transforms[state];
    return D3D_OK;
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9* value) {
    const D3DMATERIAL9 copy = *value;
    return stateCall("SetMaterial", [=](RecordingDevice& d) { d.material = copy; });
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL9* value) {
    *value = material;
    return D3D_OK;
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light) {
    const D3DLIGHT9 copy = *light;
    return stateCall("SetLight(" + std::to_string(index) + ")",
                     [=](RecordingDevice& d) { d.lights[index] = copy; });
}

// A light that was never set is an error here, unlike the other Get methods, which answer zeros or
// null. The caller's structure is left untouched in that case.
HRESULT RecordingDevice::GetLight(DWORD index, D3DLIGHT9* light) {
    const auto found = lights.find(index);
    if (found == lights.end()) {
        return D3DERR_INVALIDCALL;
    }
    *light = found->second;
    return D3D_OK;
}

// The text keeps the number as passed, while the map keeps only whether it was non-zero: enabling
// with 2 logs a 2 and stores true.
HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable) {
    return stateCall("LightEnable(" + std::to_string(index) + "," + std::to_string(enable) + ")",
                     [=](RecordingDevice& d) { d.lightsEnabled[index] = enable != FALSE; });
}

// Logged before the chosen result is looked at, so a refused creation also shows in calls. The
// device owns the buffer; its Release only counts, so the pointer stays usable for as long as the
// device lives.
HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD vertexFormat,
                                            D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                            HANDLE*) {
    log("CreateVertexBuffer(" + std::to_string(length) + "," + std::to_string(usage) + "," +
        std::to_string(vertexFormat) + "," + std::to_string(pool) + ")");
    if (FAILED(vertexCreateResult)) {
        *buffer = nullptr;
        return vertexCreateResult;
    }
    vertexBuffers.push_back(std::make_unique<FakeVertexBuffer>(length));
    // The lock result is copied at creation: changing vertexLockResult later affects only buffers
    // made after that.
    vertexBuffers.back()->lockResult = vertexLockResult;
    *buffer = vertexBuffers.back().get();
    return D3D_OK;
}

// Works like CreateVertexBuffer, with its own pair of chosen results, so a test can let the vertex
// buffer succeed and the index buffer fail.
HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer9** buffer, HANDLE*) {
    log("CreateIndexBuffer(" + std::to_string(length) + "," + std::to_string(usage) + "," +
        std::to_string(format) + "," + std::to_string(pool) + ")");
    if (FAILED(indexCreateResult)) {
        *buffer = nullptr;
        return indexCreateResult;
    }
    indexBuffers.push_back(std::make_unique<FakeIndexBuffer>(length));
    indexBuffers.back()->lockResult = indexLockResult;
    *buffer = indexBuffers.back().get();
    return D3D_OK;
}

// The rectangles are ignored and the text carries no arguments; a test reads them from the clear
// fields, which the next Clear overwrites.
HRESULT RecordingDevice::Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR color, float z,
                               DWORD stencil) {
    clearFlags = flags;
    clearColor = color;
    clearZ = z;
    clearStencil = stencil;
    return log("Clear");
}

// Does not go through stateCall: the format takes effect at once even between BeginStateBlock and
// EndStateBlock, and no block replays it. SetStreamSource and SetIndices behave the same way.
HRESULT RecordingDevice::SetFVF(DWORD value) {
    fvf = value;
    return log("SetFVF(" + std::to_string(value) + ")");
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                         UINT stride) {
    // Other streams appear only in the text, and so does the offset, even for stream 0.
    if (stream == 0) {
        stream0 = buffer;
        stream0Stride = stride;
    }
    // Buffers are named by creation order: binding the second one made to stream 0 with stride 24
    // logs "SetStreamSource(0,vb1,0,24)". Null or a buffer from elsewhere reads "vb-1".
    return log("SetStreamSource(" + std::to_string(stream) + ",vb" +
               std::to_string(indexOf(buffer)) + "," + std::to_string(offset) + "," +
               std::to_string(stride) + ")");
}

// The current index buffer is not kept in a field; only the text tells it, with "ib-1" for null or
// a buffer this device did not make.
HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer9* buffer) {
    int index = -1;
    for (std::size_t i = 0; i < indexBuffers.size(); ++i) {
        if (indexBuffers[i].get() == buffer) {
            index = static_cast<int>(i);
        }
    }
    return log("SetIndices(ib" + std::to_string(index) + ")");
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                         const void* vertices, UINT stride) {
    drawnType = type;
    drawnPrimitives = primitiveCount;
    drawnStride = stride;
    // Emptied first, so that a draw with another stride does not leave the previous draw's
    // vertices behind.
    drawnVertices.clear();
    if (stride == sizeof(test_support::LayerVertex)) {
        // A strip or fan: two vertices more than primitives.
        drawnVertices.resize(primitiveCount + 2);
        // The caller's memory need only last for this call, so the vertices are copied. Two
        // primitives mean 4 vertices of 24 bytes, 96 bytes in all, which the caller must have
        // provided.
        std::memcpy(drawnVertices.data(), vertices,
                    drawnVertices.size() * sizeof(test_support::LayerVertex));
    }
    // A snapshot, so a test can still see the states used for the draw after the caller has
    // changed or restored them.
    renderStatesAtDraw = renderStates;
    return log("DrawPrimitiveUP");
}

// Nothing but the text is kept, with the arguments in parameter order: two triangles of a list
// over four vertices read "DrawIndexedPrimitive(4,0,0,4,0,2)".
HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                              UINT minVertexIndex, UINT vertexCount,
                                              UINT startIndex, UINT primitiveCount) {
    return log("DrawIndexedPrimitive(" + std::to_string(type) + "," +
               std::to_string(baseVertexIndex) + "," + std::to_string(minVertexIndex) + "," +
               std::to_string(vertexCount) + "," + std::to_string(startIndex) + "," +
               std::to_string(primitiveCount) + ")");
}

// The block belongs to stateBlocks, which keeps it until the device goes, so both the recording
// pointer and the one given to the caller stay valid whatever its reference count says.
HRESULT RecordingDevice::BeginStateBlock() {
    stateBlocks.push_back(std::make_unique<FakeStateBlock>());
    recording = stateBlocks.back().get();
    recording->device = this;
    return log("BeginStateBlock");
}

HRESULT RecordingDevice::EndStateBlock(IDirect3DStateBlock9** stateBlock) {
    *stateBlock = recording;
    // From here on state changes act at once again. Without a BeginStateBlock before it, the
    // caller receives null.
    recording = nullptr;
    return log("EndStateBlock");
}

// Buffers are not removed from the list on Release, so an index keeps naming the same buffer
// throughout a test.
int RecordingDevice::indexOf(const IDirect3DVertexBuffer9* buffer) const {
    for (std::size_t i = 0; i < vertexBuffers.size(); ++i) {
        if (vertexBuffers[i].get() == buffer) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace enginetest
