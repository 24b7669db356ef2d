// One picture drawn as a textured quad in clip space (view and projection are identity): centred
// on the screen, with each corner pushed outward along its diagonal, any blend pair, an opacity
// and a texture angle; or stretched sixteen times wider and slid sideways as a scrolling banner.
// Touches the device through g_device; borrows its texture from the texture proxy.
#pragma once

#include "engine/resources/Texture.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

// One corner of a layer's quad: position, colour, texture coordinate (FVF 0x142, 24 bytes).
struct LayerVertex {
    float x, y, z;
    std::uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(LayerVertex) == 24, "the layer's vertex stride is 24 bytes");

class ImageLayer {
public:
    static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

    // Creates the vertex buffer with the resting quad; throws "failed to create vertex buffer".
    // The texture is borrowed and must outlive the layer; null is allowed but cannot be drawn.
    ImageLayer(engine::Texture* texture, float halfSize);
    // Releases the vertex buffer; the texture is left alone.
    ~ImageLayer();

    ImageLayer(const ImageLayer&) = delete;
    ImageLayer& operator=(const ImageLayer&) = delete;

    // Draws the quad with its corner offsets, the blend pair, an opacity clamped to 0..1 and the
    // texture turned by textureAngle radians about its centre. Between BeginScene and EndScene.
    void draw(D3DBLEND srcBlend, D3DBLEND destBlend, float opacity, float textureAngle);
    // Draws the quad as a strip 16 times wider, opaque, its centre at 16·s·(1 + 2·scroll).
    void drawScrolling(float scroll);

    float x;
    float y; // positive downwards
    float scaleX;
    float scaleY;
    float texelOffsetU;
    float texelOffsetV;
    float halfSize;
    float cornerOffsets[4]; // bottom-left, top-left, top-right, bottom-right
    engine::Texture* texture;
    IDirect3DVertexBuffer9* vertexBuffer;

private:
    IDirect3DTexture9* boundTexture() const;
    // The states both draws set the same way, after the texture transform and before blending.
    void setCommonStates(DWORD textureFactor);
    void submit(const LayerVertex (&vertices)[4]);
};
