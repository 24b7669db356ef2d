// Textures and buffers: decoding images from memory, sizes and mip chains, locking, reference
// counts of bound textures, vertex and index buffers.
#include "DeviceFixture.h"

#include "platform/d3d9/internal/ImageHeader.h"
#include "tests/support/Hex.h"

#include <SDL.h>
#include <SDL_image.h>

namespace d3d9test {
namespace {

using platform::d3d9::ColorBuffer;
using platform::d3d9::readColorBuffer;

// Selects which writer the two encoders below use.
enum class ImageFile { Bmp, Png };

// An image file in memory made by SDL from an RGB24 or RGBA32 surface whose pixel (x, y) is
// colour(x, y) as 0xAARRGGBB.
template <class F>
std::vector<unsigned char> encodeImage(ImageFile type, int width, int height, bool alpha,
                                       F colour) {
    // Pixels are written in a 32-bit format even for an image without alpha, so that colour() can
    // be stored as one word; the conversion to 24 bits comes afterwards.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
        0, width, height, 32, alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
    EXPECT_NE(surface, nullptr);
    for (int y = 0; y < height; ++y) {
        // Rows are found by the pitch in bytes, since SDL may pad a row beyond its pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(surface->pixels) +
                                                     y * surface->pitch);
        for (int x = 0; x < width; ++x) {
            row[x] = colour(x, y);
        }
    }
    SDL_Surface* stored = surface;
    // The converted copy replaces the original, which is freed at once. With alpha, both names
    // mean the same surface, so the single free at the end is right in either case.
    if (!alpha) { // a 24-bit image without an alpha channel
        stored = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
        SDL_FreeSurface(surface);
    }
    // The memory stream cannot grow, so the buffer must hold the whole file from the start: four
    // bytes per pixel, and 4096 more for headers and the overhead of small images.
    std::vector<unsigned char> bytes(std::size_t(width) * height * 4 + 4096);
    SDL_RWops* out = SDL_RWFromMem(bytes.data(), int(bytes.size()));
    // The final 0 keeps the writer from closing the stream, whose position is still needed.
    const int result =
        type == ImageFile::Bmp ? SDL_SaveBMP_RW(stored, out, 0) : IMG_SavePNG_RW(stored, out, 0);
    EXPECT_EQ(result, 0) << SDL_GetError();
    // The position after saving is the length of the file. It has to be read before the stream is
    // closed, and the vector is then cut to it so that the decoder sees no trailing zeros.
    bytes.resize(std::size_t(SDL_RWtell(out)));
    SDL_RWclose(out);
    SDL_FreeSurface(stored);
    return bytes;
}

// Copies a level out row by row, without the padding a pitch may add, so texel (x, y) is at y *
// width + x in the result. The level must exist: the checks here record a failure but do not stop
// the copying.
std::vector<std::uint32_t> levelTexels(IDirect3DTexture9* texture, UINT level) {
    D3DSURFACE_DESC description{};
    EXPECT_EQ(texture->GetLevelDesc(level, &description), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    std::vector<std::uint32_t> texels;
    for (UINT y = 0; y < description.Height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const char*>(locked.pBits) + std::size_t(y) * locked.Pitch);
        texels.insert(texels.end(), row, row + description.Width);
    }
    texture->UnlockRect(level);
    return texels;
}

using TextureTest = DeviceTest;

// Sides of 5 and 3 show that the image is not stretched to powers of two. Each level halves the
// sides, rounding down but not below 1.
TEST_F(TextureTest, DecodedImageKeepsItsSizeWithAFullMipChain) {
    struct Case {
        ImageFile type;
        const char* what;
    };
    for (const Case& c : {Case{ImageFile::Bmp, "BMP"}, Case{ImageFile::Png, "PNG"}}) {
        SCOPED_TRACE(c.what);
        const auto bytes = encodeImage(c.type, 5, 3, false, [](int x, int y) {
            // Red follows x and green follows y, so swapped axes or channels show. The last pixel
            // (4, 2) has 4 * 50 = 200 and 2 * 100 = 200, both 0xC8, which gives 0xFFC8C807.
            return std::uint32_t(0xFF000000u | (x * 50) << 16 | (y * 100) << 8 | 7);
        });
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(
            D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &texture),
            D3D_OK);
        ASSERT_NE(texture, nullptr);
        // Handed to the fixture's list, so the test makes no Release of its own.
        textures.push_back(texture);
        EXPECT_EQ(texture->GetLevelCount(), 3u); // 5×3, 2×1, 1×1
        const UINT sizes[3][2] = {{5, 3}, {2, 1}, {1, 1}};
        for (UINT level = 0; level < 3; ++level) {
            D3DSURFACE_DESC description{};
            ASSERT_EQ(texture->GetLevelDesc(level, &description), D3D_OK);
            EXPECT_EQ(description.Format, D3DFMT_A8R8G8B8);
            EXPECT_EQ(description.Width, sizes[level][0]);
            EXPECT_EQ(description.Height, sizes[level][1]);
        }
        D3DSURFACE_DESC description{};
        // Levels count from 0, so 3 is the first number past the chain.
        EXPECT_TRUE(FAILED(texture->GetLevelDesc(3, &description)));
        const auto texels = levelTexels(texture, 0);
        ASSERT_EQ(texels.size(), 15u);
        EXPECT_EQ(hex(texels[0]), hex(0xFF000007u)); // opaque image: alpha 255
        EXPECT_EQ(hex(texels[2 * 5 + 4]), hex(0xFFC8C807u));
    }
}

// A 3×1 picture of palette entries 0, 1, 2 (red, green, blue), saved as an 8-bit palette image.
std::vector<unsigned char> encodePaletteImage(ImageFile type) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 3, 1, 8, SDL_PIXELFORMAT_INDEX8);
    EXPECT_NE(surface, nullptr);
    const SDL_Color colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // The palette must be set before saving, because the surface stores just the numbers 0 to 2
    // and the writers take the colours from here.
    SDL_SetPaletteColors(surface->format->palette, colours, 0, 3);
    // With a single row the pitch does not matter, and each pixel is one byte.
    auto* row = static_cast<Uint8*>(surface->pixels);
    row[0] = 0;
    row[1] = 1;
    row[2] = 2;
    std::vector<unsigned char> bytes(4096);
    SDL_RWops* out = SDL_RWFromMem(bytes.data(), int(bytes.size()));
    const int result =
        type == ImageFile::Bmp ? SDL_SaveBMP_RW(surface, out, 0) : IMG_SavePNG_RW(surface, out, 0);
    EXPECT_EQ(result, 0) << SDL_GetError();
    bytes.resize(std::size_t(SDL_RWtell(out)));
    SDL_RWclose(out);
    SDL_FreeSurface(surface);
    return bytes;
}

// Palette pictures come out in their palette's colours, opaque.
TEST_F(TextureTest, PaletteImageTakesItsColours) {
    struct Case {
        ImageFile type;
        const char* what;
    };
    // Palette numbers copied as if they were colours would come out nearly black, so these values
    // show that the lookup took place.
    const std::uint32_t expected[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (const Case& c : {Case{ImageFile::Bmp, "8-bit BMP"}, Case{ImageFile::Png, "palette PNG"}}) {
        SCOPED_TRACE(c.what);
        const auto bytes = encodePaletteImage(c.type);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(
            D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &texture),
            D3D_OK);
        textures.push_back(texture);
        const auto texels = levelTexels(texture, 0);
        ASSERT_EQ(texels.size(), 3u);
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(hex(texels[x]), hex(expected[x])) << "texel " << x;
        }
    }
}

// Half and full transparency are stored side by side, which tells a kept alpha channel from one
// that is set to a single value for the whole image.
TEST_F(TextureTest, ImageAlphaIsKept) {
    const auto bytes = encodeImage(ImageFile::Png, 2, 1, true,
                                   [](int x, int) { return x == 0 ? 0x80FF0000u : 0x00000000u; });
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &texture),
              D3D_OK);
    textures.push_back(texture);
    const auto texels = levelTexels(texture, 0);
    ASSERT_EQ(texels.size(), 2u);
    EXPECT_EQ(hex(texels[0]), hex(0x80FF0000u));
    // Just the alpha is checked, since the colour of a fully transparent texel is not promised.
    EXPECT_EQ(texels[1] >> 24, 0u);
}

// One corner each is black, red, green and blue, so the average has one 255 among four values in
// each colour channel. 255 / 4 = 63.75 may become 63 or 64, hence the tolerance of 1; picking a
// single corner instead of averaging would miss it by far.
TEST_F(TextureTest, SmallerLevelsAreBoxFiltered) {
    const std::uint32_t corners[4] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    const auto bytes =
        encodeImage(ImageFile::Png, 2, 2, false, [&](int x, int y) { return corners[y * 2 + x]; });
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &texture),
              D3D_OK);
    textures.push_back(texture);
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    const auto texels = levelTexels(texture, 1);
    ASSERT_EQ(texels.size(), 1u);
    EXPECT_TRUE(near(texels[0], 0xFF404040u, 1)) << hex(texels[0]); // each channel 255 / 4
}

TEST_F(TextureTest, BytesThatAreNoImageFail) {
    const auto png = encodeImage(ImageFile::Png, 8, 8, false, [](int, int) { return 0xFF112233u; });
    const std::vector<unsigned char> truncated(png.begin(), png.begin() + png.size() / 2);
    const std::string text = "this is not an image at all, only words";
    struct Case {
        const void* data;
        UINT size;
        const char* what;
    };
    // The last three differ in what is wrong: a good pointer with size 0, one byte less than the
    // eight-byte PNG signature, and a size without any memory behind it.
    const Case cases[] = {
        {text.data(), UINT(text.size()), "text"},
        {truncated.data(), UINT(truncated.size()), "half a PNG"},
        {png.data(), 0, "empty"},
        {png.data(), 7, "seven bytes of a PNG"},
        {nullptr, 10, "no bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null value that must not be used, so the check below passes just when
        // the failing call itself writes null.
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_LT(D3DXCreateTextureFromFileInMemory(device, c.data, c.size, &texture), 0);
        EXPECT_EQ(texture, nullptr);
    }
}

// A JPEG frame header promising 257 x 257 followed by no JPEG data but an SVG picture of that
// size (no zero byte before it, so an SVG reader would parse it): the header check takes it for a
// JPEG, and the JPEG decoder must be the one that judges it. SDL2_image left to detect the format
// hands it to its SVG reader, which decodes it (and leaks on some such bytes).
TEST_F(TextureTest, BytesAreDecodedOnlyAsTheFormatTheirHeaderNames) {
    std::vector<unsigned char> bytes = fromHex("ffd8ffc00101080101010103");
    // The length 0x101 counts its own two bytes and the six after it, eight in all, that the hex
    // text already holds. 257 - 8 = 249 bytes are added, and the picture begins right behind the
    // frame header.
    bytes.resize(bytes.size() + 0x101 - 8, 0x01); // the rest of the frame header's 257 bytes
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='257' height='257'>"
                            "<rect width='257' height='257' fill='red'/></svg>";
    bytes.insert(bytes.end(), svg.begin(), svg.end());
    // Without this check the failure below could come from a header that was refused, and the
    // choice of decoder would go untested.
    const auto header = platform::d3d9::readImageHeader(bytes.data(), bytes.size());
    ASSERT_TRUE(header.has_value());
    EXPECT_STREQ(header->format, "JPG");

    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_LT(D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &texture),
              0);
    EXPECT_EQ(texture, nullptr);
}

// An uncompressed 24-bit TGA of the given size, every pixel the same blue-green-red triple.
std::vector<unsigned char> makeTga(int width, int height) {
    std::vector<unsigned char> tga(18, 0);
    tga[2] = 2; // true colour, uncompressed
    tga[12] = static_cast<unsigned char>(width);
    tga[13] = static_cast<unsigned char>(width >> 8);
    tga[14] = static_cast<unsigned char>(height);
    tga[15] = static_cast<unsigned char>(height >> 8);
    tga[16] = 24;
    for (int pixel = 0; pixel < width * height; ++pixel) {
        tga.insert(tga.end(), {0x30, 0x20, 0x10});
    }
    return tga;
}

// A TGA has no signature at its start, so it must be recognised from the plausibility of its
// fields, while PNG and BMP begin with fixed bytes. Each sample is then decoded as well, so the
// size read from the header and the size of the texture must agree.
TEST_F(TextureTest, ImageFormatsAreRecognisedByTheirHeaders) {
    using platform::d3d9::readImageHeader;
    struct Case {
        std::vector<unsigned char> bytes;
        const char* format;
        unsigned width;
        unsigned height;
    };
    const Case cases[] = {
        {encodeImage(ImageFile::Png, 5, 3, false, [](int, int) { return 0xFF000000u; }), "PNG", 5,
         3},
        {encodeImage(ImageFile::Bmp, 7, 2, false, [](int, int) { return 0xFF000000u; }), "BMP", 7,
         2},
        {makeTga(4, 6), "TGA", 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const auto header = readImageHeader(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(header.has_value());
        EXPECT_STREQ(header->format, c.format);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);

        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, c.bytes.data(), UINT(c.bytes.size()),
                                                    &texture),
                  D3D_OK);
        D3DSURFACE_DESC description{};
        texture->GetLevelDesc(0, &description);
        EXPECT_EQ(description.Width, c.width);
        EXPECT_EQ(description.Height, c.height);
        // Released here because these textures do not go into the fixture's list.
        texture->Release();
    }
    // A single pixel settles the byte order: the file holds 0x30, 0x20, 0x10 as blue, green, red,
    // which must become 0xFF102030 with full alpha.
    const auto tga = makeTga(1, 1);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, tga.data(), UINT(tga.size()), &texture),
              D3D_OK);
    EXPECT_EQ(levelTexels(texture, 0), std::vector<std::uint32_t>{0xFF102030u});
    texture->Release();
}

// Headers that claim more pixels than the file can carry made the decoder allocate gigabytes
// (or loop over rows that are not there) before it noticed; they are refused from the header.
TEST_F(TextureTest, ForgedImageHeadersAreRefusedBeforeDecoding) {
    // The good files made here are damaged one field at a time, so what is refused is the damaged
    // field and not some other defect.
    auto bmp = encodeImage(ImageFile::Bmp, 4, 4, false, [](int, int) { return 0xFF445566u; });
    auto tallBmp = bmp;
    // The height is stored low byte first, so 00 00 00 01 reads as 0x01000000 = 16777216.
    tallBmp[22] = 0x00, tallBmp[23] = 0x00, tallBmp[24] = 0x00, tallBmp[25] = 0x01; // 16.7M rows
    // A row is 4 * 3 = 12 bytes, so the file lacks less than one row and must still be refused.
    const std::vector<unsigned char> cutBmp(bmp.begin(), bmp.end() - 10);
    auto hugeTga = makeTga(2, 2);
    hugeTga[12] = hugeTga[13] = hugeTga[14] = hugeTga[15] = 0xFF; // 65535 x 65535
    auto runLengthTga = makeTga(2, 2);
    // Compressed data may rightly be shorter than its pixels, so comparing sizes directly is not
    // enough. A packet yields at most 128 pixels, which still bounds what the bytes can unpack to.
    runLengthTga[2] = 10;
    runLengthTga[12] = runLengthTga[14] = 0xFF; // 4095 x 4095 from six bytes of packets
    runLengthTga[13] = runLengthTga[15] = 0x0F;
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>";
    struct Case {
        std::vector<unsigned char> bytes;
        const char* what;
    };
    const Case cases[] = {
        {tallBmp, "BMP claiming 16.7 million rows"},
        {cutBmp, "uncompressed BMP cut short"},
        {fromHex("424dba000000000000003600000028000000b900000000000001010018000400"
                 "000060300000062c00000000000000000000000000000000ff00"),
         "BMP whose rows are far more than its bytes"},
        {fromHex("424d424d3a000000000000003600000028000000010000000100000001001800"
                 "000000000000000000000000ff00"),
         "BMP with a broken header that is no TGA either"},
        {hugeTga, "TGA claiming 65535 x 65535"},
        {runLengthTga, "run-length TGA claiming more than its bytes can pack"},
        {fromHex("474946383761330000010400002c000089500aff72db00000000"),
         "GIF whose image claims 65290 x 56178 on a small screen"},
        {fromHex("47494638376133000001004749463839010400611a002c000089500aff007200"
                 "0000000000"),
         "GIF with stray bytes before a huge image"},
        {fromHex("47494638396103000200800000ffffff00000021f90401000000002c00000000"
                 "010001000002024401003b"),
         "GIF, which is no texture format"},
        {std::vector<unsigned char>(svg.begin(), svg.end()), "SVG text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Asked directly first, so a case that is turned down later by the decoder, and not by its
        // header, does not pass.
        EXPECT_FALSE(platform::d3d9::readImageHeader(c.bytes.data(), c.bytes.size()).has_value());
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_LT(D3DXCreateTextureFromFileInMemory(device, c.bytes.data(), UINT(c.bytes.size()),
                                                    &texture),
                  0);
        EXPECT_EQ(texture, nullptr);
    }
}

// Draws the image at its own size and compares exact colours, so an offset of a fraction of a
// texel or a rounding error in filtering would show.
TEST_F(TextureTest, DecodedImageDrawsPixelForPixel) {
    const auto bytes = encodeImage(ImageFile::Png, 640, 480, false, [](int x, int y) {
        return std::uint32_t(0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF));
    });
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &texture),
              D3D_OK);
    textures.push_back(texture);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    setLayerStates();
    device->SetTexture(0, texture);
    // With linear filtering a sample that misses a texel's centre mixes in its neighbours, which
    // differ by one step in their channels. Point filtering would hide a small offset.
    for (DWORD type : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
        device->SetSamplerState(0, D3DSAMPLERSTATETYPE(type), D3DTEXF_LINEAR);
    }
    // Direct3D 9 puts pixel centres at whole coordinates. Half a texel is added so that pixel x
    // samples at (x + 0.5) / 640, the centre of texel x, where the neighbours have no weight.
    ASSERT_EQ(
        drawQuad(-1, -1, 1, 1, 0x00FFFFFFu, 0.5f / 640, 0.5f / 480, 1 + 0.5f / 640, 1 + 0.5f / 480),
        D3D_OK);
    device->EndScene();
    device->SetTexture(0, nullptr);
    const ColorBuffer frame = readColorBuffer(device);
    // The first two and the last row and column catch errors at the edges, the middle one an error
    // in the step. At (320, 240) red is 320 & 255 = 64, green 240 and blue 560 & 255 = 48, so
    // 0xFF40F030.
    for (unsigned y : {0u, 1u, 240u, 479u}) {
        for (unsigned x : {0u, 1u, 320u, 639u}) {
            const std::uint32_t expected =
                0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF);
            EXPECT_EQ(hex(frame.at(x, y)), hex(expected)) << x << "," << y;
        }
    }
}

TEST_F(TextureTest, CreateTextureWithZeroLevelsMakesTheFullChain) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(640, 480, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    textures.push_back(texture);
    // The longer side decides: 640, 320, 160, 80, 40, 20, 10, 5, 2, 1 are ten levels, and the
    // height stays at 1 once it gets there.
    EXPECT_EQ(texture->GetLevelCount(), 10u); // 640×480 down to 1×1
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 640 * 4);
    EXPECT_NE(locked.pBits, nullptr);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    // Ten levels are numbered 0 to 9, so 10 is the first that must be refused.
    EXPECT_TRUE(FAILED(texture->LockRect(10, &locked, nullptr, 0)));

    IDirect3DTexture9* refused = nullptr;
    EXPECT_TRUE(FAILED(
        device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused, nullptr)));
    // 2^30 * 4 texels of four bytes are 2^34 bytes, which becomes 0 in 32-bit arithmetic. The size
    // must be refused and not wrapped to something small.
    EXPECT_TRUE(FAILED(device->CreateTexture(1u << 30, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                             &refused, nullptr)));
    EXPECT_EQ(refused, nullptr);
}

// The device holds a reference on a bound texture: the texture outlives its creator's last
// Release while bound, and unbinding (or the device's own end) frees it.
TEST_F(TextureTest, BoundTextureIsHeldByTheDevice) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    // The creator's reference and the binding make two, and this one is the third.
    EXPECT_EQ(texture->AddRef(), 3u);
    EXPECT_EQ(texture->Release(), 2u);
    EXPECT_EQ(texture->Release(), 1u); // the creator is done; the binding keeps it
    IDirect3DTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    // GetTexture adds a reference that the caller must give back: the count goes from 1 to 2 and
    // returns to 1 here.
    EXPECT_EQ(bound->Release(), 1u);
    // The binding held the last reference, so neither texture nor bound may be used after this
    // call.
    EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK); // frees it (a leak would show under ASan)

    IDirect3DTexture9* second = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &second, nullptr),
              D3D_OK);
    // Left bound on purpose, on a stage other than 0, so that the device's own end has to give the
    // reference back.
    device->SetTexture(3, second);
    EXPECT_EQ(second->Release(), 1u); // freed when the device goes in TearDown
}

// 96 bytes are four vertices of 24. The first lock fills them and the second must see the same
// memory from an offset.
TEST_F(TextureTest, VertexBufferLocksGiveWritableBytes) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96, 0, kLayerFvf, D3DPOOL_MANAGED, &buffer, nullptr),
              D3D_OK);
    void* data = nullptr;
    // A size of 0 asks for the buffer from the offset to its end.
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    ASSERT_NE(data, nullptr);
    std::memset(data, 0xAB, 96);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    void* part = nullptr;
    ASSERT_EQ(buffer->Lock(24, 24, &part, 0), D3D_OK);
    EXPECT_EQ(static_cast<unsigned char*>(part)[0], 0xAB);
    // Compares with the address from the first lock, so the storage must stay in place between
    // locks.
    EXPECT_EQ(static_cast<char*>(part) - static_cast<char*>(data), 24);
    buffer->Unlock();
    // 90 + 24 = 114 runs past the 96 bytes although the offset itself lies inside.
    EXPECT_TRUE(FAILED(buffer->Lock(90, 24, &part, 0)));
    // Size 0 does not excuse an offset beyond the end. Computing the rest as 96 - 200 without a
    // sign would give a huge length.
    EXPECT_TRUE(FAILED(buffer->Lock(200, 0, &part, 0)));
    EXPECT_EQ(buffer->Release(), 0u);

    IDirect3DVertexBuffer9* empty = nullptr;
    EXPECT_TRUE(
        FAILED(device->CreateVertexBuffer(0, 0, kLayerFvf, D3DPOOL_MANAGED, &empty, nullptr)));
    EXPECT_EQ(empty, nullptr);
}

// Six bytes hold three 16-bit indices, exactly what is copied in.
TEST_F(TextureTest, IndexBuffersHoldSixteenBitIndices) {
    IDirect3DIndexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    const std::uint16_t indices[3] = {5, 7, 6};
    std::memcpy(data, indices, sizeof indices);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(buffer->Release(), 0u);

    IDirect3DIndexBuffer9* wrong = nullptr;
    // A colour format is no index format. The call must fail and leave the pointer null, so that a
    // caller has nothing to release.
    EXPECT_TRUE(
        FAILED(device->CreateIndexBuffer(6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &wrong, nullptr)));
    EXPECT_EQ(wrong, nullptr);
}

} // namespace
} // namespace d3d9test
