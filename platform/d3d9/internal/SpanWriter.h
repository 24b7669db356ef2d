// The output stage of a triangle's rows: how source colours reach the colour buffer. A store,
// a constant store, a saturating add of a constant (an additive layer of one colour) or the full
// blend with Direct3D 9's factors. `mask` is null when every pixel passed the depth test.
// Private to platform/d3d9.
#pragma once

#include "platform/d3d9/internal/Combiner.h"

#include <cstdint>

namespace platform::d3d9 {

class SpanWriter {
public:
    virtual void write(std::uint32_t* row, const std::uint32_t* src, const std::uint8_t* mask,
                       int count) const = 0;
    // False when the writer ignores `src`: the source need not run.
    virtual bool readsSource() const { return true; }
    // True when the writer stores `src` unchanged: the source may write into the row itself.
    virtual bool storesSource() const { return false; }

protected:
    ~SpanWriter() = default;
};

class StoreWriter final : public SpanWriter {
public:
    void write(std::uint32_t* row, const std::uint32_t* src, const std::uint8_t* mask,
               int count) const override;
    bool storesSource() const override { return true; }
};

class ConstantWriter final : public SpanWriter {
public:
    explicit ConstantWriter(std::uint32_t color) : color_(color) {}
    void write(std::uint32_t* row, const std::uint32_t* src, const std::uint8_t* mask,
               int count) const override;
    bool readsSource() const override { return false; }

private:
    std::uint32_t color_;
};

class AddWriter final : public SpanWriter {
public:
    explicit AddWriter(std::uint32_t addend) : addend_(addend) {}
    void write(std::uint32_t* row, const std::uint32_t* src, const std::uint8_t* mask,
               int count) const override;
    bool readsSource() const override { return false; }

private:
    std::uint32_t addend_;
};

class BlendWriter final : public SpanWriter {
public:
    BlendWriter(BlendFactors factors, std::uint32_t blendFactor)
        : factors_(factors), blendFactor_(blendFactor) {}
    void write(std::uint32_t* row, const std::uint32_t* src, const std::uint8_t* mask,
               int count) const override;

private:
    BlendFactors factors_;
    std::uint32_t blendFactor_;
};

} // namespace platform::d3d9
