// Format notes: PNG starts with its 8-byte signature and an IHDR chunk (big-endian width and
// height at 16 and 20); JPEG is a chain of FF-marked segments, the frame header (SOFn) holding
// the height and width; BMP has the pixel offset at 10, the header size at 14, then width and
// height (16-bit in the old 12-byte header, signed 32-bit otherwise, a negative height meaning
// top-down rows), bits per pixel and compression; TGA has no signature, only an 18-byte header
// whose fields must make sense together.
#include "platform/d3d9/internal/ImageHeader.h"

#include "platform/d3d9/internal/Resources.h"

#include <cstdint>
#include <cstring>

namespace platform::d3d9 {

namespace {

// Beyond this many pixels no demo picture goes; it bounds what a forged header can cost.
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;
// Compressed formats cannot expand one byte into more pixels than this (deflate at 1032:1 with
// one bit a pixel), so a header claiming more is lying.
constexpr std::uint64_t kMaxPixelsPerByte = 1032 * 8;
// Run-length packets of TGA and BMP carry at most this many pixels in two bytes or more.
constexpr std::uint64_t kMaxRunPixelsPerByte = 128;

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kTgaHeaderSize = 18;

unsigned readLittle16(const unsigned char* at) {
    return at[0] | unsigned(at[1]) << 8;
}
unsigned readBig16(const unsigned char* at) {
    return unsigned(at[0]) << 8 | at[1];
}
std::uint32_t readLittle32(const unsigned char* at) {
    return at[0] | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}
std::uint32_t readBig32(const unsigned char* at) {
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 |
           at[3];
}

std::optional<ImageHeader> checked(const char* format, std::uint64_t width, std::uint64_t height,
                                   std::uint64_t maxPixels) {
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
        width * height > kMaxPixels || width * height > maxPixels) {
        return std::nullopt;
    }
    return ImageHeader{format, static_cast<unsigned>(width), static_cast<unsigned>(height)};
}

std::optional<ImageHeader> readPng(const unsigned char* data, std::size_t size) {
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    return checked("PNG", readBig32(data + 16), readBig32(data + 20), size * kMaxPixelsPerByte);
}

bool isJpegFrameMarker(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ImageHeader> readJpeg(const unsigned char* data, std::size_t size) {
    std::size_t at = 2; // past the start-of-image marker
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            return std::nullopt;
        }
        const unsigned marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const std::size_t length = readBig16(data + at + 2);
        if (length < 2) {
            return std::nullopt;
        }
        if (isJpegFrameMarker(marker)) {
            if (at + 9 > size) {
                return std::nullopt;
            }
            return checked("JPG", readBig16(data + at + 7), readBig16(data + at + 5),
                           size * kMaxPixelsPerByte);
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageHeader> readBmp(const unsigned char* data, std::size_t size) {
    if (size < 26) {
        return std::nullopt;
    }
    const std::uint64_t pixelOffset = readLittle32(data + 10);
    const std::uint32_t headerSize = readLittle32(data + 14);
    std::uint64_t width = 0, height = 0;
    unsigned bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (headerSize == 12) {
        width = readLittle16(data + 18);
        height = readLittle16(data + 20);
        bitsPerPixel = readLittle16(data + 24);
    } else {
        if (headerSize < 40 || size < 34) {
            return std::nullopt;
        }
        const auto signedWidth = static_cast<std::int32_t>(readLittle32(data + 18));
        const auto signedHeight = static_cast<std::int32_t>(readLittle32(data + 22));
        if (signedWidth <= 0 || signedHeight == INT32_MIN) {
            return std::nullopt;
        }
        width = static_cast<std::uint64_t>(signedWidth);
        height = static_cast<std::uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);
        bitsPerPixel = readLittle16(data + 28);
        compression = readLittle32(data + 30);
    }
    if (bitsPerPixel == 0 || bitsPerPixel > 32) {
        return std::nullopt;
    }
    constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
    if (compression == kRgb || compression == kBitFields) {
        // Checked first, so that the row arithmetic below stays far from overflow.
        const auto header = checked("BMP", width, height, kMaxPixels);
        if (!header) {
            return std::nullopt;
        }
        const std::uint64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        if (pixelOffset > size || rowBytes * height > size - pixelOffset) {
            return std::nullopt;
        }
        return header;
    }
    if (compression == kRle8 || compression == kRle4) {
        return checked("BMP", width, height, size * kMaxRunPixelsPerByte);
    }
    return std::nullopt;
}

std::optional<ImageHeader> readTga(const unsigned char* data, std::size_t size) {
    if (size < kTgaHeaderSize) {
        return std::nullopt;
    }
    const unsigned idLength = data[0];
    const unsigned colorMapType = data[1];
    const unsigned imageType = data[2];
    const unsigned colorMapLength = readLittle16(data + 5);
    const unsigned colorMapBits = data[7];
    const std::uint64_t width = readLittle16(data + 12);
    const std::uint64_t height = readLittle16(data + 14);
    const unsigned bitsPerPixel = data[16];
    const bool runLength = imageType >= 9;
    const unsigned baseType = runLength ? imageType - 8 : imageType;
    if (colorMapType > 1 || baseType < 1 || baseType > 3 || imageType > 11 ||
        (bitsPerPixel != 8 && bitsPerPixel != 15 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
         bitsPerPixel != 32)) {
        return std::nullopt;
    }
    const std::uint64_t colorMapBytes =
        colorMapType == 1 ? std::uint64_t(colorMapLength) * ((colorMapBits + 7) / 8) : 0;
    const std::uint64_t pixelStart = kTgaHeaderSize + idLength + colorMapBytes;
    if (pixelStart > size) {
        return std::nullopt;
    }
    if (runLength) {
        return checked("TGA", width, height, (size - pixelStart) * kMaxRunPixelsPerByte);
    }
    const std::uint64_t pixelBytes = width * height * ((bitsPerPixel + 7) / 8);
    if (pixelBytes > size - pixelStart) {
        return std::nullopt;
    }
    return checked("TGA", width, height, kMaxPixels);
}

} // namespace

std::optional<ImageHeader> readImageHeader(const unsigned char* data, std::size_t size) {
    if (data == nullptr) {
        return std::nullopt;
    }
    if (size >= sizeof kPngSignature &&
        std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
        return readPng(data, size);
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return readJpeg(data, size);
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return readBmp(data, size);
    }
    return readTga(data, size);
}

} // namespace platform::d3d9
