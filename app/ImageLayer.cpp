// The image layer's buffer, states and quads.
#include "app/ImageLayer.h"

#include "engine/resources/GlobalDevice.h"
#include "engine/scene/Matrix.h"

#include <cstring>
#include <string>

namespace {

// Draws one picture as a four-corner fan straight in clip space. Both draw methods follow the same
// path: bind the texture, set the texture transform, let setCommonStates set the stage, transform
// and render states, choose the blending, compute four corners from halfSize and cornerOffsets,
// and hand them to submit. The public fields are read afresh at each draw, so a caller moves,
// scales or distorts the layer by writing them beforehand. The device comes from g_device, which
// must be set before a layer is constructed.
constexpr std::uint32_t kVertexColour = 0x00FFFFFF;
constexpr UINT kVertexCount = 4;
constexpr UINT kFanTriangles = 2;
constexpr UINT kStride = sizeof(LayerVertex);
// The banner is this many quads wide.
constexpr float kScrollingWidthFactor = 16.0f;

// The texture-coordinate translation of Direct3D's 2D texture transform: (u, v, 1) · M puts it
// in row 2.
Matrix textureTranslation(float a, float b) {
    Matrix translation;
    translation.m[2][0] = a;
    translation.m[2][1] = b;
    return translation;
}

} // namespace

ImageLayer::ImageLayer(engine::Texture* texture, float halfSize)
    : x(0.0f), y(0.0f), scaleX(1.0f), scaleY(1.0f), texelOffsetU(0.0f), texelOffsetV(0.0f),
      halfSize(halfSize), cornerOffsets{0.0f, 0.0f, 0.0f, 0.0f}, texture(texture),
      vertexBuffer(nullptr) {
    if (texture != nullptr && texture->d3dTexture != nullptr) {
        D3DSURFACE_DESC description{};
        texture->d3dTexture->GetLevelDesc(0, &description);
        // A texture without size cannot be sampled usefully; its offsets stay 0 rather than
        // becoming infinite.
        if (description.Width != 0) {
            // Half a texel, so that texel centres meet pixel centres, which Direct3D 9 puts at
            // whole coordinates. A texture 256 wide gives 0.5 / 256 = 0.001953125.
            texelOffsetU = 0.5f / static_cast<float>(description.Width);
        }
        if (description.Height != 0) {
            texelOffsetV = 0.5f / static_cast<float>(description.Height);
        }
    }
    if (g_device->CreateVertexBuffer(kVertexCount * kStride, 0, kFvf, D3DPOOL_MANAGED,
                                     &vertexBuffer, nullptr) != 0) {
        vertexBuffer = nullptr;
        // The destructor will not run after this throw; that leaks nothing, because the layer owns
        // only the vertex buffer and the texture is borrowed.
        throw std::string("failed to create vertex buffer");
    }
    const float s = halfSize;
    const float u = texelOffsetU;
    const float v = texelOffsetV;
    // The corners go round the quad: bottom-left, top-left, top-right, bottom-right. A triangle
    // fan needs this order, and cornerOffsets uses the same one. Clip space has y upwards while v
    // grows downwards, so the top corners get the smaller v.
    const LayerVertex resting[kVertexCount] = {
        {-s, -s, 0.0f, kVertexColour, u, v + 1.0f},
        {-s, s, 0.0f, kVertexColour, u, v},
        {s, s, 0.0f, kVertexColour, u + 1.0f, v},
        {s, -s, 0.0f, kVertexColour, u + 1.0f, v + 1.0f},
    };
    void* data = nullptr;
    vertexBuffer->Lock(0, 0, &data, 0);
    // A failed Lock leaves data null, and the copy is then skipped.
    if (data != nullptr) {
        std::memcpy(data, resting, sizeof(resting));
    }
    vertexBuffer->Unlock();
}

ImageLayer::~ImageLayer() {
    if (vertexBuffer != nullptr) {
        vertexBuffer->Release();
    }
}

void ImageLayer::draw(D3DBLEND srcBlend, D3DBLEND destBlend, float opacity, float textureAngle) {
    // A value that is not a number counts as 0, so that the conversion below stays defined.
    if (!(opacity >= 0.0f)) {
        opacity = 0.0f;
    }
    if (opacity > 1.0f) {
        opacity = 1.0f;
    }
    g_device->SetTexture(0, boundTexture());

    // Switched off first because the stage keeps its setting between draws; without this a layer
    // with angle 0 would inherit the turn of the one drawn before it.
    g_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    if (textureAngle != 0.0f) {
        Matrix rotation;
        rotation.setRotationXYZ(Vector3{0.0f, 0.0f, textureAngle});
        // Row vectors apply the leftmost matrix first: the picture's centre (0.5, 0.5) moves to
        // the origin, the turn happens there, and the last step moves it back. Rotation alone
        // would swing the picture about its corner.
        const Matrix turn =
            textureTranslation(-0.5f, -0.5f) * rotation * textureTranslation(0.5f, 0.5f);
        g_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        g_device->SetTransform(D3DTS_TEXTURE0, &turn);
    }

    // The opacity becomes the alpha byte of the texture factor, which stage 0 multiplies with the
    // texture's alpha. Opacity 0.5 gives 127.5, cut to 127, so the factor is 0x7F000000. The clamp
    // above keeps the value within one byte.
    const auto factor = static_cast<DWORD>(static_cast<int>(opacity * 255.0f)) << 24;
    setCommonStates(factor);

    // One and zero mean plain replacement, so blending is turned off, and opacity then has no
    // effect on the colour.
    if (srcBlend == D3DBLEND_ONE && destBlend == D3DBLEND_ZERO) {
        g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    } else {
        g_device->SetRenderState(D3DRS_SRCBLEND, srcBlend);
        g_device->SetRenderState(D3DRS_DESTBLEND, destBlend);
        g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    }

    const float s = halfSize;
    const float* c = cornerOffsets;
    const float u = texelOffsetU;
    const float v = texelOffsetV;
    // An offset moves its corner by the same amount in x and y, so along the diagonal: with s = 1
    // and c[2] = 0.25 the top-right corner lands at (1.25, 1.25). Negative offsets pull inwards.
    // The texture coordinates stay put, so the picture stretches with the corners.
    const LayerVertex vertices[kVertexCount] = {
        {-(s + c[0]), -(s + c[0]), 0.0f, kVertexColour, u, v + 1.0f},
        {-(s + c[1]), s + c[1], 0.0f, kVertexColour, u, v},
        {s + c[2], s + c[2], 0.0f, kVertexColour, u + 1.0f, v},
        {s + c[3], -(s + c[3]), 0.0f, kVertexColour, u + 1.0f, v + 1.0f},
    };
    submit(vertices);
}

void ImageLayer::drawScrolling(float scroll) {
    g_device->SetTexture(0, boundTexture());
    g_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    setCommonStates(0xFF000000);
    g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    const float s = halfSize;
    const float* c = cornerOffsets;
    const float u = texelOffsetU;
    const float v = texelOffsetV;
    const float h = kScrollingWidthFactor * s;
    // j is the banner's centre and h half its width. With s = 1 and no offsets, scroll 0 spans x
    // from 0 to 32, scroll -0.5 spans -16 to 16, and scroll -1 spans -32 to 0. One unit of scroll
    // is therefore one full banner width.
    const float j = h + 2.0f * h * scroll;
    const LayerVertex vertices[kVertexCount] = {
        {j - (c[0] + h), -s - c[0], 0.0f, kVertexColour, u, v + 1.0f},
        {j - (c[1] + h), s + c[1], 0.0f, kVertexColour, u, v},
        {j + (c[2] + h), s + c[2], 0.0f, kVertexColour, u + 1.0f, v},
        {j + (h + c[3]), -s - c[3], 0.0f, kVertexColour, u + 1.0f, v + 1.0f},
    };
    submit(vertices);
}

IDirect3DTexture9* ImageLayer::boundTexture() const {
    // A layer without a texture draws untextured rather than reading through a null pointer.
    return texture != nullptr ? texture->d3dTexture : nullptr;
}

void ImageLayer::setCommonStates(DWORD textureFactor) {
    g_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // Colour comes from the texture alone and alpha from texture times factor, so the vertices'
    // diffuse colour does not enter the result.
    g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    g_device->SetRenderState(D3DRS_TEXTUREFACTOR, textureFactor);
    g_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    g_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    g_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    // The half-texel shift takes u and v slightly past 1; clamping keeps the opposite edge of the
    // picture from showing there.
    g_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    g_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    g_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    g_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    const Matrix identity;
    g_device->SetTransform(D3DTS_PROJECTION, &identity);
    g_device->SetTransform(D3DTS_VIEW, &identity);
    g_device->SetTransform(D3DTS_WORLD, &identity);
    Matrix scaling;
    scaling.setScaling(Vector3{scaleX, scaleY, 1.0f});
    Matrix translation;
    translation.setTranslation(Vector3{x, -y, 0.0f});
    // Scaling comes first, so x and y are not scaled themselves. With scaleX 2, scaleY 1, x 0.5
    // and y 0.25, the corner (1, 1) lands at (2.5, 0.75); y is negated because the field counts
    // downwards.
    const Matrix world = scaling * translation;
    g_device->SetTransform(D3DTS_WORLD, &world);

    g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Layers leave the depth buffer as they found it, so what is drawn later is not hidden by
    // them.
    g_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}

void ImageLayer::submit(const LayerVertex (&vertices)[4]) {
    g_device->SetFVF(kFvf);
    g_device->SetStreamSource(0, vertexBuffer, 0, kStride);
    g_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, kFanTriangles, vertices, kStride);
    // Blending is the only state put back. Transforms, culling, lighting and depth writing stay as
    // the layer set them, so other drawing code must set its own.
    g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}
