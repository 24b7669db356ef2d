// The compiled stage cascade. round(a · b / 255) is computed as ((p + 128) + ((p + 128) >> 8))
// >> 8 for the product p, which equals (p + 127) / 255 for every product of two bytes.
#include "platform/d3d9/internal/StageProgram.h"

#include "platform/d3d9/internal/Combiner.h"
#include "platform/d3d9/internal/PixelOps.h"
#include "platform/d3d9/internal/Simd.h"

#include <algorithm>

namespace platform::d3d9 {

namespace {

// Turns the texture stage settings of a pipeline into a short list of steps and runs that list
// over a row of pixels. compile has to come before run, because it fills the steps, the factor and
// the constant texels that run reads. With SSE2 run works in groups of four through runFour,
// otherwise pixel by pixel. Both ways keep their inputs in a four-entry table indexed by operand
// code, so a change to one has to be made in the other too.
constexpr DWORD kArgumentSelectMask = 0xF;
constexpr std::uint32_t kAlphaMask = 0xFF000000u;

// Only the low four bits choose the operand; a selector other than current, texture or texture
// factor reads as diffuse.
StageProgram::Operand operandOf(DWORD argument) {
    switch (argument & kArgumentSelectMask) {
    case D3DTA_CURRENT:
        return StageProgram::kCurrent;
    case D3DTA_TEXTURE:
        return StageProgram::kTexture;
    case D3DTA_TFACTOR:
        return StageProgram::kFactor;
    default:
        return StageProgram::kDiffuse;
    }
}

// Operations other than these read their first argument, as combineStages does.
StageProgram::Operation colorOperationOf(DWORD op) {
    switch (op) {
    case D3DTOP_SELECTARG2:
        return StageProgram::kSelect2;
    case D3DTOP_MODULATE:
        return StageProgram::kModulate;
    case D3DTOP_ADD:
        return StageProgram::kAdd;
    default:
        return StageProgram::kSelect1;
    }
}

// Operations other than these leave the alpha of the stage before, as combineStages does.
StageProgram::Operation alphaOperationOf(DWORD op) {
    switch (op) {
    case D3DTOP_SELECTARG1:
        return StageProgram::kSelect1;
    case D3DTOP_SELECTARG2:
        return StageProgram::kSelect2;
    case D3DTOP_MODULATE:
        return StageProgram::kModulate;
    case D3DTOP_ADD:
        return StageProgram::kAdd;
    default:
        return StageProgram::kKeep;
    }
}

// kKeep must not get here: it would fall to the default and return the first argument instead of
// the alpha of the stage before. The callers test for it first, and the same holds for
// applyVector.
std::uint32_t applyScalar(StageProgram::Operation op, std::uint32_t a, std::uint32_t b) {
    switch (op) {
    case StageProgram::kSelect2:
        return b;
    case StageProgram::kModulate:
        return modulatePacked(a, b);
    case StageProgram::kAdd:
        return addSaturate(a, b);
    default:
        return a;
    }
}

#if GRUMBLEFERN_D3D9_USE_SSE2

__m128i modulateHalf(__m128i a, __m128i b) { // 16-bit lanes holding bytes
    // The largest sum is 255 · 255 + 128 + 254 = 65407, which still fits 16 unsigned bits; the
    // shifts must be logical, as such values have the top bit set. Example: 200 · 100 gives p =
    // 20128, then (20128 + 78) >> 8 = 78.
    const __m128i p = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
}

__m128i modulateVector(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    // Bytes are widened to 16 bits because SSE2 has no byte multiply. The low and high halves are
    // packed again in the same order, and since each result is at most 255 the saturating pack
    // changes nothing.
    const __m128i low = modulateHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i high = modulateHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    return _mm_packus_epi16(low, high);
}

__m128i applyVector(StageProgram::Operation op, __m128i a, __m128i b) {
    switch (op) {
    case StageProgram::kSelect2:
        return b;
    case StageProgram::kModulate:
        return modulateVector(a, b);
    case StageProgram::kAdd:
        // Clamps each byte by itself, so 200 + 100 gives 255 and carries nothing into the next
        // channel.
        return _mm_adds_epu8(a, b);
    default:
        return a;
    }
}

#endif

} // namespace

std::uint32_t modulatePacked(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Each product has to fit in a byte, or the OR below would spill into the next channel.
        const int product = mul255(int((a >> shift) & 0xFFu), int((b >> shift) & 0xFFu));
        out |= std::uint32_t(product) << shift;
    }
    return out;
}

void StageProgram::compile(const PixelPipeline& pipeline,
                           const std::array<std::uint32_t, kPipelineStages>& constantTexels) {
    // run loops up to this count and does not look at the pipeline again, so a changed stage or
    // factor takes effect only after another compile.
    stepCount_ = pipeline.stageCount;
    factor_ = pipeline.textureFactor;
    constantTexels_ = constantTexels;
    for (unsigned s = 0; s < stepCount_; ++s) {
        const StageSetup& stage = pipeline.stages[s];
        Step& step = steps_[s];
        step.colorOp = colorOperationOf(stage.colorOp);
        step.color1 = operandOf(stage.colorArg1);
        step.color2 = operandOf(stage.colorArg2);
        step.alphaOp = alphaOperationOf(stage.alphaOp);
        step.alpha1 = operandOf(stage.alphaArg1);
        step.alpha2 = operandOf(stage.alphaArg2);
    }
}

#if GRUMBLEFERN_D3D9_USE_SSE2
// Handles the four pixels from index at on, so out and each row that is not null need at + 4
// entries. A null row stands for one value shared by all pixels: constantDiffuse, or the stage's
// constant texel.
void StageProgram::runFour(const std::uint32_t* diffuse, std::uint32_t constantDiffuse,
                           const std::array<const std::uint32_t*, kPipelineStages>& texels, int at,
                           std::uint32_t* out) const {
    const __m128i alphaMask = _mm_set1_epi32(int(kAlphaMask));
    const auto load = [at](const std::uint32_t* p) {
        // Unaligned, because arrays of 32-bit pixels promise only 4-byte alignment.
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    __m128i operands[4];
    operands[kDiffuse] = diffuse != nullptr ? load(diffuse) : _mm_set1_epi32(int(constantDiffuse));
    // The first stage has no stage before it, so its current colour is the diffuse one.
    operands[kCurrent] = operands[kDiffuse];
    operands[kFactor] = _mm_set1_epi32(int(factor_));
    for (unsigned s = 0; s < stepCount_; ++s) {
        const Step& step = steps_[s];
        // Replaced at the start of each stage, since every stage has a texture of its own.
        operands[kTexture] =
            texels[s] != nullptr ? load(texels[s]) : _mm_set1_epi32(int(constantTexels_[s]));
        const __m128i current = operands[kCurrent];
        const __m128i color =
            applyVector(step.colorOp, operands[step.color1], operands[step.color2]);
        const __m128i alpha =
            step.alphaOp == kKeep
                ? current
                : applyVector(step.alphaOp, operands[step.alpha1], operands[step.alpha2]);
        // Written only after both colour and alpha are computed, as either may read the current
        // value of the stage before. The colour result gives the low 24 bits and the alpha result
        // the top 8.
        operands[kCurrent] =
            _mm_or_si128(_mm_andnot_si128(alphaMask, color), _mm_and_si128(alphaMask, alpha));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), operands[kCurrent]);
}
#endif

void StageProgram::run(int count, const std::uint32_t* diffuse, std::uint32_t constantDiffuse,
                       const std::array<const std::uint32_t*, kPipelineStages>& texels,
                       std::uint32_t* out) const {
    int i = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    // With count = 10 this handles pixels 0 to 7 and leaves i = 8, so the last two go through the
    // tail below.
    for (; i + 4 <= count; i += 4) {
        runFour(diffuse, constantDiffuse, texels, i, out);
    }
    if (i < count) {
        // The last one to three pixels as a group of four (the rows of small triangles are short).
        const int n = count - i;
        // Padded copies keep runFour from reading beyond the end of the caller's rows. The unused
        // lanes hold zero, and their results are dropped.
        std::uint32_t tailDiffuse[4] = {};
        std::uint32_t tailTexels[kPipelineStages][4] = {};
        std::array<const std::uint32_t*, kPipelineStages> tails{};
        if (diffuse != nullptr) {
            std::copy(diffuse + i, diffuse + count, tailDiffuse);
        }
        for (unsigned s = 0; s < stepCount_; ++s) {
            if (texels[s] != nullptr) {
                std::copy(texels[s] + i, texels[s] + count, tailTexels[s]);
                // Stages without a row keep a null entry here, which makes runFour use their
                // constant texel.
                tails[s] = tailTexels[s];
            }
        }
        std::uint32_t tailOut[4];
        runFour(diffuse != nullptr ? tailDiffuse : nullptr, constantDiffuse, tails, 0, tailOut);
        // Only n results are copied, because out need not have room for more than count pixels.
        std::copy(tailOut, tailOut + n, out + i);
        i = count;
    }
#endif
    // After the SSE2 part i equals count and this loop does nothing; without SSE2 it does the
    // whole row.
    for (; i < count; ++i) {
        std::uint32_t operands[4];
        operands[kDiffuse] = diffuse != nullptr ? diffuse[i] : constantDiffuse;
        operands[kCurrent] = operands[kDiffuse];
        operands[kFactor] = factor_;
        for (unsigned s = 0; s < stepCount_; ++s) {
            const Step& step = steps_[s];
            operands[kTexture] = texels[s] != nullptr ? texels[s][i] : constantTexels_[s];
            const std::uint32_t current = operands[kCurrent];
            const std::uint32_t color =
                applyScalar(step.colorOp, operands[step.color1], operands[step.color2]);
            const std::uint32_t alpha =
                step.alphaOp == kKeep
                    ? current
                    : applyScalar(step.alphaOp, operands[step.alpha1], operands[step.alpha2]);
            operands[kCurrent] = (color & ~kAlphaMask) | (alpha & kAlphaMask);
        }
        out[i] = operands[kCurrent];
    }
}

} // namespace platform::d3d9
