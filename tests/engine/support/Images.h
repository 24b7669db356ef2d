// Small image files made in memory for texture tests: an uncompressed 24-bit BMP.
#pragma once

#include <cstdint>
#include <string>

namespace enginetest {

// A width × height BMP whose every pixel is (red, green, blue).
inline std::string makeBmp(int width, int height, std::uint8_t red, std::uint8_t green,
                           std::uint8_t blue) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const int pixelBytes = rowBytes * height;
    const int fileBytes = 14 + 40 + pixelBytes;
    std::string out;
    auto u16 = [&out](int v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto u32 = [&](int v) {
        u16(v & 0xFFFF);
        u16((v >> 16) & 0xFFFF);
    };
    out += "BM";
    u32(fileBytes);
    u32(0);
    u32(14 + 40);
    u32(40);
    u32(width);
    u32(height);
    u16(1);
    u16(24);
    u32(0);
    u32(pixelBytes);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<char>(blue));
            out.push_back(static_cast<char>(green));
            out.push_back(static_cast<char>(red));
        }
        out.append(static_cast<std::size_t>(rowBytes - width * 3), '\0');
    }
    return out;
}

} // namespace enginetest
