// The graphics device operations the demo uses, under their Direct3D 9 names, and the one image
// decoder of D3DX. The implementation behind them is our own software rasterizer; this header is
// the whole seam between the logic and it. Values the demo relies on are the documented ones;
// the numbering of the state enumerations is ours.
#pragma once

#include "platform/win32/Win32.h"

#include <cstdint>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using INT = int;
using FLOAT = float;
using D3DCOLOR = DWORD;
using HANDLE = void*;

// Declared without a definition because the interfaces below handle them through pointers alone.
struct RECT;
struct RGNDATA;

// Results.
constexpr HRESULT D3D_OK = 0;
// The literals exceed the signed 32-bit range, so the cast is needed; it sets the sign bit that
// FAILED looks for.
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// Tests the sign, not equality with D3D_OK, so a positive status would count as success.
// 0x8876086C is negative as an HRESULT and therefore fails.
inline bool FAILED(HRESULT result) {
    return result < 0;
}
inline bool SUCCEEDED(HRESULT result) {
    return result >= 0;
}

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : std::uint32_t { D3DDEVTYPE_HAL = 1 };

// Packed formats are named from the highest byte down: an A8R8G8B8 value reads 0xAARRGGBB as a
// 32-bit integer. X8R8G8B8 has the same layout with the top byte unused.
enum D3DFORMAT : std::uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    // Depth takes the upper 24 bits and stencil the lower 8, so changing one must preserve the
    // other through masking.
    D3DFMT_D24S8 = 75,
    D3DFMT_INDEX16 = 101,
};

// The pool reaches texture creation; the device ignores it for vertex and index buffers.
enum D3DPOOL : std::uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum D3DSWAPEFFECT : std::uint32_t { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DMULTISAMPLE_TYPE : std::uint32_t { D3DMULTISAMPLE_NONE = 0 };
// A list spends three vertices on each triangle, while a fan shares its first one: four triangles
// need 12 vertices as a list and 6 as a fan.
enum D3DPRIMITIVETYPE : std::uint32_t { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLEFAN = 6 };

constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;

// These combine with bitwise or. Clear rejects a call with any other bit, and one that names depth
// or stencil on a device made without a depth-stencil buffer.
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// Flexible vertex format bits.
constexpr DWORD D3DFVF_XYZ = 0x002;
// The bits state which fields a vertex has; their order in memory is fixed as position, normal,
// diffuse, texture coordinates. With all four (0x152) and a two-float coordinate set, a vertex
// takes 12 + 12 + 4 + 8 = 36 bytes, which the stride must agree with.
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_TEX1 = 0x100;

// Values run from 0 without gaps because they index the device's state table directly. A new state
// must go before D3DRS_COUNT, which is both the table size and the bound that the setters check.
enum D3DRENDERSTATETYPE : std::uint32_t {
    D3DRS_ZENABLE,
    D3DRS_ZWRITEENABLE,
    D3DRS_ZFUNC,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_BLENDFACTOR,
    D3DRS_CULLMODE,
    D3DRS_LIGHTING,
    D3DRS_AMBIENT,
    D3DRS_SPECULARENABLE,
    D3DRS_TEXTUREFACTOR,
    D3DRS_NORMALIZENORMALS,
    D3DRS_COLORVERTEX,
    D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_FOGENABLE,
    D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE,
    D3DRS_FOGVERTEXMODE,
    // Pass the bit pattern, not a converted number: 10.0f travels as 0x41200000, whereas a plain
    // cast to DWORD would send 10.
    D3DRS_FOGSTART,   // float bits
    D3DRS_FOGEND,     // float bits
    D3DRS_FOGDENSITY, // float bits
    D3DRS_RANGEFOGENABLE,
    D3DRS_COUNT // not a state: the size of the state table
};

// D3DZB_USEW keeps depth testing on but compares a value derived from w in place of z.
enum D3DZBUFFERTYPE : std::uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
// The incoming depth stands on the left: D3DCMP_LESS passes when the new value is smaller than the
// stored one. Numbering starts at 1, so 0 is no valid function.
enum D3DCMPFUNC : std::uint32_t {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
// Names the winding that is discarded, not the one kept: D3DCULL_CCW drops triangles whose
// vertices run counterclockwise on screen.
enum D3DCULL : std::uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DBLEND : std::uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    // This mode and the next stand for a pair of factors. resolveBlend expands them before any
    // factor is computed.
    D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13,
    // Takes its colour from the D3DRS_BLENDFACTOR state, with a separate factor for each channel.
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};
// Linear fog uses the start and end states, the exponential modes use density. With start 10 and
// end 50, a distance of 20 keeps (50 - 20) / (50 - 10) = 0.75 of the pixel's own colour.
enum D3DFOGMODE : std::uint32_t {
    D3DFOG_NONE = 0,
    D3DFOG_EXP = 1,
    D3DFOG_EXP2 = 2,
    D3DFOG_LINEAR = 3,
};
// COLOR1 is the vertex's diffuse colour and COLOR2 its specular colour; the vertex format bits
// above can declare just the first.
enum D3DMATERIALCOLORSOURCE : std::uint32_t {
    D3DMCS_MATERIAL = 0,
    D3DMCS_COLOR1 = 1,
    D3DMCS_COLOR2 = 2,
};

// Gapless from 0 for the same reason as the render states: the value is the second index into the
// stage state table, after the stage number.
enum D3DTEXTURESTAGESTATETYPE : std::uint32_t {
    D3DTSS_COLOROP,
    D3DTSS_COLORARG1,
    D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,
    D3DTSS_ALPHAARG2,
    D3DTSS_TEXCOORDINDEX,
    D3DTSS_TEXTURETRANSFORMFLAGS,
    D3DTSS_COUNT // not a state: the size of the stage state table
};

enum D3DTEXTUREOP : std::uint32_t {
    // As a colour operation this ends the cascade, so later stages have no effect. As an alpha
    // operation it leaves the incoming alpha unchanged.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_ADD = 7,
};

// Texture stage arguments.
constexpr DWORD D3DTA_DIFFUSE = 0x0;
// The output of the previous stage; in stage 0 it equals the diffuse colour.
constexpr DWORD D3DTA_CURRENT = 0x1;
constexpr DWORD D3DTA_TEXTURE = 0x2;
constexpr DWORD D3DTA_TFACTOR = 0x3;

// Texture coordinate index flags (or-ed with the coordinate set index).
constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000;
constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
// Has the bits of both modes above (0x10000 and 0x20000), so the upper half must be compared as a
// whole; testing single bits would take it for either. In 0x20001 the mode is camera-space
// position and the set index is 1.
constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

// The count tells how many coordinates the stage's texture matrix yields; D3DTTFF_DISABLE uses the
// coordinates untransformed.
enum D3DTEXTURETRANSFORMFLAGS : std::uint32_t {
    D3DTTFF_DISABLE = 0,
    D3DTTFF_COUNT1 = 1,
    D3DTTFF_COUNT2 = 2,
    D3DTTFF_COUNT3 = 3,
    D3DTTFF_COUNT4 = 4,
};

// Gapless from 0, as the second index into the sampler state table after the sampler number.
enum D3DSAMPLERSTATETYPE : std::uint32_t {
    D3DSAMP_ADDRESSU,
    D3DSAMP_ADDRESSV,
    D3DSAMP_MAGFILTER,
    D3DSAMP_MINFILTER,
    D3DSAMP_MIPFILTER,
    D3DSAMP_COUNT // not a state: the size of the sampler state table
};

// For a coordinate of 1.25, wrapping samples at 0.25 and clamping stays on the edge at 1.0.
enum D3DTEXTUREADDRESS : std::uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3 };
enum D3DTEXTUREFILTERTYPE : std::uint32_t {
    // Meant for the mip filter, where it switches mipmapping off and leaves the largest level in
    // use.
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
};

// The texture matrices are consecutive, so stage s uses D3DTS_TEXTURE0 + s. An entry inserted
// between them would break that arithmetic.
enum D3DTRANSFORMSTATETYPE : std::uint32_t {
    D3DTS_WORLD,
    D3DTS_VIEW,
    D3DTS_PROJECTION,
    D3DTS_TEXTURE0,
    D3DTS_TEXTURE1,
    D3DTS_TEXTURE2,
    D3DTS_TEXTURE3,
    D3DTS_TEXTURE4,
    D3DTS_TEXTURE5,
    D3DTS_TEXTURE6,
    D3DTS_TEXTURE7,
    D3DTS_COUNT // not a state: the size of the transform table
};

// Equals the number of texture matrices above; a change to one needs the other.
constexpr DWORD kD3DTextureStageCount = 8;

// Row-major, row vectors: a point p is transformed as p · M, translation in row 3.
struct D3DMATRIX {
    // Indexed as row, then column. The transformed x is x * m[0][0] + y * m[1][0] + z * m[2][0] +
    // m[3][0], so m[3][0] to m[3][2] hold the translation.
    float m[4][4];
};

// Floating point channels where 1.0 is full intensity, unlike the packed bytes of D3DCOLOR; lights
// may go beyond 1.0.
struct D3DCOLORVALUE {
    float r, g, b, a;
};

struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    // Exponent of the specular highlight: larger values make it smaller and sharper.
    float Power;
};

struct D3DVECTOR {
    float x, y, z;
};

enum D3DLIGHTTYPE : std::uint32_t {
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3,
};

// A fixed-function light; Position and Direction are in world space.
struct D3DLIGHT9 {
    // Decides which later fields matter: a directional light has no position, range or
    // attenuation, a point light has no direction, and the cone fields belong to spots.
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    // Vertices farther away than this receive nothing from the light, whatever the attenuation
    // gives.
    float Range;
    float Falloff;
    // The three terms form the divisor of the light's strength at distance d: Attenuation0 +
    // Attenuation1 * d + Attenuation2 * d * d. With 1, 0 and 0.25, a vertex at distance 2 gets 1 /
    // (1 + 1) = 0.5.
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    // Full cone angles in radians, not half angles: inside Theta the spot has full strength,
    // outside Phi none, and Falloff shapes the change between them.
    float Theta;
    float Phi;
};

// The right and bottom edges are exclusive: 10, 10, 20, 20 covers 100 pixels. Clear clips to the
// buffer and skips a rectangle whose edges are equal or reversed.
struct D3DRECT {
    LONG x1, y1, x2, y2;
};

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD DevCaps;
};

// Start from a zeroed structure, as headlessPresentParameters does. Device::create itself reads
// the two back buffer sizes and EnableAutoDepthStencil, and refuses a size of zero.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Width;
    UINT Height;
};

// Step between rows by Pitch rather than by width: texel (x, y) of a 32-bit format starts y *
// Pitch + x * 4 bytes after pBits.
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

// Every device object is reference counted: Release frees it when the count reaches zero.
class IDirect3DResource9 {
public:
    // Both return the count after the change, so a result of 0 from Release means the object is
    // gone.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and not virtual, so deleting through an interface pointer does not compile;
    // Release is the way to give an object up.
    ~IDirect3DResource9() = default;
};

class IDirect3DTexture9 : public IDirect3DResource9 {
public:
    virtual DWORD GetLevelCount() = 0;
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* description) = 0;
    // A8R8G8B8 texels of one level; Pitch is in bytes.
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                             DWORD flags) = 0;
    // Pairs with LockRect on the same level; the pointer from the lock must not be used
    // afterwards.
    virtual HRESULT UnlockRect(UINT level) = 0;

protected:
    ~IDirect3DTexture9() = default;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    // offset 0 and size 0 lock the whole buffer.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;

protected:
    ~IDirect3DVertexBuffer9() = default;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    // Offset and size are in bytes, so 16-bit index number i lies at byte 2 * i.
    virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;

protected:
    ~IDirect3DIndexBuffer9() = default;
};

class IDirect3DStateBlock9 : public IDirect3DResource9 {
public:
    virtual HRESULT Apply() = 0;

protected:
    ~IDirect3DStateBlock9() = default;
};

// Setters take effect at once unless a state block is being recorded. Then render, stage, sampler,
// texture, transform and material calls go to the block and the live state stays as it was.
class IDirect3DDevice9 : public IDirect3DResource9 {
public:
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                          float z, DWORD stencil) = 0;
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const RGNDATA* dirtyRegion) = 0;
    virtual HRESULT EvictManagedResources() = 0;

    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    // Getters report the live state even during recording, so a value just recorded does not show
    // up here.
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD* value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) = 0;
    // Adds a reference to the texture it hands out, which the caller must release. An empty stage
    // yields null and still succeeds.
    virtual HRESULT GetTexture(DWORD stage, IDirect3DTexture9** texture) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;

    // The output pointer is set to null before the other arguments are checked, so after a failure
    // it holds no stale object.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                  HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) = 0;

    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                    UINT stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
    // Takes vertices straight from the caller's memory instead of the bound stream; the layout
    // still comes from SetFVF.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                    const void* vertices, UINT stride) = 0;
    // baseVertexIndex is added to every index read: index 5 with base 100 fetches vertex 105.
    // startIndex counts indices, not bytes.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                         UINT minVertexIndex, UINT vertexCount, UINT startIndex,
                                         UINT primitiveCount) = 0;

    // Recording lasts until EndStateBlock; a second call before that fails.
    virtual HRESULT BeginStateBlock() = 0;
    virtual HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) = 0;

protected:
    ~IDirect3DDevice9() = default;
};

class IDirect3D9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    // A null focus window gives a headless device: it renders, and Present shows nothing.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                 IDirect3DDevice9** device) = 0;

protected:
    ~IDirect3D9() = default;
};

// The result may be null and must be checked. Otherwise the caller owns a reference and releases
// it after the devices made from it.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Decodes an image file held in memory (PNG, JPEG, BMP, TGA, ...) into an A8R8G8B8 texture of the
// image's own size with a full mip chain.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT dataSize,
                                          IDirect3DTexture9** texture);
