// The writers of a triangle's rows into the colour buffer.
#include "platform/d3d9/internal/SpanWriter.h"

#include "platform/d3d9/internal/PixelOps.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d9 {

// Each writer merges a run of pixels into a row of the colour buffer: by plain store, with one
// fixed colour, by a saturating add of one fixed term, or by a full blend with what the row
// already holds. A null mask means every pixel is written; otherwise a zero byte leaves its pixel
// untouched. The constant and add writers never look at the source row, so it may be null for
// them.
void StoreWriter::write(std::uint32_t* row, const std::uint32_t* src, const std::uint8_t* mask,
                        int count) const {
    if (mask == nullptr) {
        std::memcpy(row, src, std::size_t(count) * sizeof(std::uint32_t));
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (mask[i]) {
            row[i] = src[i];
        }
    }
}

void ConstantWriter::write(std::uint32_t* row, const std::uint32_t*, const std::uint8_t* mask,
                           int count) const {
    if (mask == nullptr) {
        std::fill(row, row + count, color_);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (mask[i]) {
            row[i] = color_;
        }
    }
}

void AddWriter::write(std::uint32_t* row, const std::uint32_t*, const std::uint8_t* mask,
                      int count) const {
    if (mask == nullptr) {
        addSaturateRow(row, count, addend_);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (mask[i]) {
            row[i] = addSaturate(row[i], addend_);
        }
    }
}

void BlendWriter::write(std::uint32_t* row, const std::uint32_t* src, const std::uint8_t* mask,
                        int count) const {
    // Both src[i] and the old row[i] enter the blend, so src must hold count valid pixels here.
    for (int i = 0; i < count; ++i) {
        if (mask == nullptr || mask[i]) {
            row[i] = packColor(
                blendColors(factors_, blendFactor_, unpackColor(src[i]), unpackColor(row[i])));
        }
    }
}

} // namespace platform::d3d9
