// Decoding an image through D3DXCreateTextureFromFileInMemory and copying its top level out.
#include "tools/import/EngineImage.h"

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Readback.h"

#include <climits>
#include <cstring>

namespace importer {

namespace {

// Decodes encoded image bytes with D3DX on one shared device and copies the top mip level into an
// SDL surface that the caller shares. The texture lives only during the call: it is created,
// locked, copied row by row, unlocked and released. Failures are thrown as std::string.
IDirect3DDevice9* decodingDevice() {
    static platform::d3d9::WindowlessDevice device(1, 1);
    return device.get();
}

struct TextureRelease {
    void operator()(IDirect3DTexture9* texture) const { texture->Release(); }
};

} // namespace

std::shared_ptr<SDL_Surface> decodeAsEngine(const std::vector<unsigned char>& bytes,
                                            const std::string& use) {
    const std::string refusal =
        use + " cannot be decoded as the engine decodes textures (PNG, JPEG, BMP or TGA)";
    // The size limit comes before the narrowing cast to UINT below.
    if (bytes.empty() || bytes.size() > std::size_t(INT_MAX)) {
        throw refusal;
    }
    IDirect3DTexture9* created = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemory(decodingDevice(), bytes.data(),
                                                 static_cast<UINT>(bytes.size()), &created))) {
        throw refusal;
    }
    // Takes ownership at once, so that later throws still release the texture.
    const std::unique_ptr<IDirect3DTexture9, TextureRelease> texture(created);
    D3DSURFACE_DESC description{};
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->GetLevelDesc(0, &description)) ||
        FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        throw refusal;
    }
    std::shared_ptr<SDL_Surface> picture(
        SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(description.Width),
                                       static_cast<int>(description.Height), 32,
                                       SDL_PIXELFORMAT_ARGB8888),
        SDL_FreeSurface);
    if (picture != nullptr) {
        for (UINT y = 0; y < description.Height; ++y) {
            // Copies row by row because the two pitches may differ; both can be wider than the
            // Width * 4 bytes of pixels.
            std::memcpy(static_cast<char*>(picture->pixels) + std::size_t(y) * picture->pitch,
                        static_cast<const char*>(locked.pBits) + std::size_t(y) * locked.Pitch,
                        std::size_t(description.Width) * 4);
        }
    }
    texture->UnlockRect(0);
    // Tested only after UnlockRect, so a failed surface allocation still leaves the lock paired.
    if (picture == nullptr) {
        throw use + " is too large to convert: " + SDL_GetError();
    }
    return picture;
}

} // namespace importer
