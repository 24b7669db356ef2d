// Recognising an image file by its header before it is decoded: which of the raster formats the
// texture loader accepts it is, and whether the size its header claims is one the device can hold
// and the file's bytes can really carry. Damaged or forged headers are refused here, so the
// decoder never allocates or loops for pixels that are not there.
#pragma once

#include <cstddef>
#include <optional>

namespace platform::d3d9 {

struct ImageHeader {
    const char* format; // the decoder's type name: "PNG", "JPG", "BMP" or "TGA"
    unsigned width;
    unsigned height;
};

// The image's format and size, or nothing when the bytes are no image the loader accepts.
std::optional<ImageHeader> readImageHeader(const unsigned char* data, std::size_t size);

} // namespace platform::d3d9
