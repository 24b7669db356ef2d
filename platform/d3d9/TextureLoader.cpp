// D3DXCreateTextureFromFileInMemory on SDL2_image: PNG, JPEG, BMP and TGA (which has no
// signature, so it is what a file that is none of the others may be), each checked by its header
// first (ImageHeader.h), converted to A8R8G8B8 at the image's own size (no rounding to
// powers of two), opaque images with alpha 255, and a full mip chain made with a box filter.
// GIF is no texture format, and SDL2_image's GIF reader, after a broken image, takes any later
// byte 0x2C for an image of any size and allocates for it, so GIF files are refused.
#include "platform/d3d9/D3D9.h"

#include "platform/d3d9/internal/ImageHeader.h"
#include "platform/d3d9/internal/Resources.h"

#include <SDL.h>
#include <SDL_image.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform::d3d9 {

namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePointer = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// SDL2_image's own format detection would hand bytes the header check took for one format to
// whichever other decoder's signature they also carry (an SVG tag inside a JPEG, say), so the
// decoder is named, not detected.
using Decoder = SDL_Surface* (*)(SDL_RWops*);
Decoder decoderOf(const std::string_view format) {
    if (format == "PNG") {
        return IMG_LoadPNG_RW;
    }
    if (format == "JPG") {
        return IMG_LoadJPG_RW;
    }
    if (format == "BMP") {
        return IMG_LoadBMP_RW;
    }
    return IMG_LoadTGA_RW;
}

// Decodes only what readImageHeader recognises, with the decoder of that format, and only when
// the decoded picture has the size its header promised.
SurfacePointer decode(const void* data, UINT size) {
    if (size > static_cast<UINT>(INT_MAX)) {
        return nullptr;
    }
    const auto header = readImageHeader(static_cast<const unsigned char*>(data), size);
    if (!header) {
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (stream == nullptr) {
        return nullptr;
    }
    SurfacePointer surface(decoderOf(header->format)(stream));
    SDL_RWclose(stream);
    if (!surface || surface->w != static_cast<int>(header->width) ||
        surface->h != static_cast<int>(header->height)) {
        return nullptr;
    }
    return surface;
}

// The decoded picture as A8R8G8B8 in the texture's top level. Pictures with plain pixels are
// converted straight into it; those with a palette or a colour key (which becomes transparent)
// go through a converted copy, as SDL makes it.
bool convertInto(SDL_Surface& decoded, bool keyed, TextureLevel& top) {
    const int pitch = static_cast<int>(top.width * sizeof(std::uint32_t));
    if (!keyed && decoded.format->palette == nullptr) {
        if (SDL_MUSTLOCK(&decoded)) {
            SDL_LockSurface(&decoded);
        }
        const bool converted =
            SDL_ConvertPixels(decoded.w, decoded.h, decoded.format->format, decoded.pixels,
                              decoded.pitch, SDL_PIXELFORMAT_ARGB8888, top.texels.data(),
                              pitch) == 0;
        if (SDL_MUSTLOCK(&decoded)) {
            SDL_UnlockSurface(&decoded);
        }
        return converted;
    }
    SurfacePointer converted(SDL_ConvertSurfaceFormat(&decoded, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!converted) {
        return false;
    }
    if (SDL_MUSTLOCK(converted.get())) {
        SDL_LockSurface(converted.get());
    }
    const auto* pixels = static_cast<const unsigned char*>(converted->pixels);
    for (unsigned y = 0; y < top.height; ++y) {
        std::memcpy(top.texels.data() + std::size_t(y) * top.width,
                    pixels + std::size_t(y) * std::size_t(converted->pitch),
                    std::size_t(top.width) * sizeof(std::uint32_t));
    }
    if (SDL_MUSTLOCK(converted.get())) {
        SDL_UnlockSurface(converted.get());
    }
    return true;
}

} // namespace

} // namespace platform::d3d9

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT dataSize,
                                          IDirect3DTexture9** texture) {
    using namespace platform::d3d9;
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    if (device == nullptr || data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (dataSize == 0) {
        return D3DXERR_INVALIDDATA;
    }
    SurfacePointer decoded = decode(data, dataSize);
    if (!decoded || decoded->w <= 0 || decoded->h <= 0 ||
        decoded->w > static_cast<int>(kMaxTextureSize) ||
        decoded->h > static_cast<int>(kMaxTextureSize)) {
        return D3DXERR_INVALIDDATA;
    }
    Uint32 colorKey = 0;
    const bool keyed = SDL_GetColorKey(decoded.get(), &colorKey) == 0;
    const bool opaque =
        decoded->format->Amask == 0 && !keyed && decoded->format->palette == nullptr;
    const auto width = static_cast<unsigned>(decoded->w);
    const auto height = static_cast<unsigned>(decoded->h);
    TextureObject* created = TextureObject::create(width, height, 0, D3DPOOL_MANAGED);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    TextureImage& image = created->mutableImage();
    if (!convertInto(*decoded, keyed, image.levels[0])) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    if (opaque) {
        for (std::uint32_t& texel : image.levels[0].texels) {
            texel |= 0xFF000000u;
        }
    }
    buildMipChain(image);
    *texture = created;
    return D3D_OK;
}
