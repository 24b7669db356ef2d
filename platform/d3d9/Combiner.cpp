// Texture stage operations and blend factors with Direct3D 9's meanings.
#include "platform/d3d9/internal/Combiner.h"

#include <algorithm>

namespace platform::d3d9 {

namespace {

// Runs the texture stage cascade for one pixel, then blends its result with the pixel already in
// the target. combineStages feeds each stage's output into the next as the current colour, picking
// operands with selectArgument and computing channels with applyOperation. stageReadsTexture
// answers from the same setup whether a stage's operations use its texel. For blending,
// resolveBlend turns the paired modes into plain factors first, because blendFactor has no case
// for them and would treat them as one; blendColors then weighs source and destination. Channels
// are integers from 0 to 255, where 255 stands for 1.0.
constexpr DWORD kArgumentSelectMask = 0xF;

const Rgba& selectArgument(DWORD argument, const Rgba& diffuse, const Rgba& current,
                           const Rgba& texel, const Rgba& factor) {
    // Masking leaves the low four bits to choose the operand, so 0x12 selects the texel just as
    // D3DTA_TEXTURE (0x2) does.
    switch (argument & kArgumentSelectMask) {
    case D3DTA_CURRENT:
        return current;
    case D3DTA_TEXTURE:
        return texel;
    case D3DTA_TFACTOR:
        return factor;
    default:
        return diffuse;
    }
}

// Works on one channel. Adding saturates, so 200 + 100 gives 255 instead of spilling past the
// channel's range. An operation without a case passes the first argument through.
int applyOperation(DWORD op, int a, int b) {
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a;
    case D3DTOP_SELECTARG2:
        return b;
    case D3DTOP_MODULATE:
        return mul255(a, b);
    case D3DTOP_ADD:
        return std::min(255, a + b);
    default:
        return a;
    }
}

bool usesArgument1(DWORD op) {
    return op == D3DTOP_SELECTARG1 || op == D3DTOP_MODULATE || op == D3DTOP_ADD;
}

bool usesArgument2(DWORD op) {
    return op == D3DTOP_SELECTARG2 || op == D3DTOP_MODULATE || op == D3DTOP_ADD;
}

bool isTexture(DWORD argument) {
    return (argument & kArgumentSelectMask) == D3DTA_TEXTURE;
}

// D3DTOP_DISABLE and values outside the four handled operations fail this test, which makes
// combineStages carry alpha over from the previous stage.
bool knownAlphaOperation(DWORD op) {
    return usesArgument1(op) || usesArgument2(op);
}

} // namespace

Rgba combineStages(const PixelPipeline& pipeline, const Rgba& diffuse,
                   const std::array<Rgba, kPipelineStages>& texels) {
    const Rgba factor = unpackColor(pipeline.textureFactor);
    // The first stage has no predecessor, so D3DTA_CURRENT means the diffuse colour there. With
    // stageCount 0 the diffuse colour is the result.
    Rgba current = diffuse;
    for (unsigned s = 0; s < pipeline.stageCount; ++s) {
        const StageSetup& stage = pipeline.stages[s];
        const Rgba& texel = texels[s];
        // A separate copy is needed because c1 and c2 may refer to current itself: writing red in
        // place would change an operand still in use. The copy also keeps the old alpha when the
        // alpha operation is skipped.
        Rgba next = current;
        const Rgba& c1 = selectArgument(stage.colorArg1, diffuse, current, texel, factor);
        const Rgba& c2 = selectArgument(stage.colorArg2, diffuse, current, texel, factor);
        next.r = applyOperation(stage.colorOp, c1.r, c2.r);
        next.g = applyOperation(stage.colorOp, c1.g, c2.g);
        next.b = applyOperation(stage.colorOp, c1.b, c2.b);
        if (knownAlphaOperation(stage.alphaOp)) {
            const Rgba& a1 = selectArgument(stage.alphaArg1, diffuse, current, texel, factor);
            const Rgba& a2 = selectArgument(stage.alphaArg2, diffuse, current, texel, factor);
            next.a = applyOperation(stage.alphaOp, a1.a, a2.a);
        }
        // Replaced after both colour and alpha are done, so the alpha arguments still see the
        // previous stage's output.
        current = next;
    }
    return current;
}

// An argument counts when its operation uses it: D3DTOP_SELECTARG2 with the texture in argument 1
// alone reads nothing.
bool stageReadsTexture(const StageSetup& stage) {
    bool reads = (usesArgument1(stage.colorOp) && isTexture(stage.colorArg1)) ||
                 (usesArgument2(stage.colorOp) && isTexture(stage.colorArg2));
    if (knownAlphaOperation(stage.alphaOp)) {
        reads = reads || (usesArgument1(stage.alphaOp) && isTexture(stage.alphaArg1)) ||
                (usesArgument2(stage.alphaOp) && isTexture(stage.alphaArg2));
    }
    return reads;
}

// A paired mode in the source slot decides both factors and overrides destBlend:
// D3DBLEND_BOTHSRCALPHA with D3DBLEND_ZERO still gives source alpha and inverse source alpha. In
// the destination slot it settles that side alone and the source factor stays.
BlendFactors resolveBlend(DWORD srcBlend, DWORD destBlend) {
    if (srcBlend == D3DBLEND_BOTHSRCALPHA) {
        return {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA};
    }
    if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
        return {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA};
    }
    if (destBlend == D3DBLEND_BOTHSRCALPHA) {
        destBlend = D3DBLEND_INVSRCALPHA;
    } else if (destBlend == D3DBLEND_BOTHINVSRCALPHA) {
        destBlend = D3DBLEND_SRCALPHA;
    }
    return {srcBlend, destBlend};
}

// D3DBLEND_SRCALPHASAT belongs here despite its name, since it takes the minimum with the inverse
// of destination alpha.
bool factorReadsDestination(DWORD factor) {
    return factor == D3DBLEND_DESTALPHA || factor == D3DBLEND_INVDESTALPHA ||
           factor == D3DBLEND_DESTCOLOR || factor == D3DBLEND_INVDESTCOLOR ||
           factor == D3DBLEND_SRCALPHASAT;
}

Rgba blendFactor(DWORD factor, std::uint32_t constant, const Rgba& src, const Rgba& dest) {
    switch (factor) {
    case D3DBLEND_ZERO:
        return {0, 0, 0, 0};
    case D3DBLEND_SRCCOLOR:
        return src;
    case D3DBLEND_INVSRCCOLOR:
        return {255 - src.r, 255 - src.g, 255 - src.b, 255 - src.a};
    case D3DBLEND_SRCALPHA:
        return {src.a, src.a, src.a, src.a};
    case D3DBLEND_INVSRCALPHA:
        return {255 - src.a, 255 - src.a, 255 - src.a, 255 - src.a};
    case D3DBLEND_DESTALPHA:
        return {dest.a, dest.a, dest.a, dest.a};
    case D3DBLEND_INVDESTALPHA:
        return {255 - dest.a, 255 - dest.a, 255 - dest.a, 255 - dest.a};
    case D3DBLEND_DESTCOLOR:
        return dest;
    case D3DBLEND_INVDESTCOLOR:
        return {255 - dest.r, 255 - dest.g, 255 - dest.b, 255 - dest.a};
    case D3DBLEND_SRCALPHASAT: {
        // With source alpha 200 and destination alpha 100 the colour factor is min(200, 155) =
        // 155; the alpha channel's own factor stays 255.
        const int f = std::min(src.a, 255 - dest.a);
        return {f, f, f, 255};
    }
    case D3DBLEND_BLENDFACTOR:
        return unpackColor(constant);
    case D3DBLEND_INVBLENDFACTOR: {
        const Rgba c = unpackColor(constant);
        return {255 - c.r, 255 - c.g, 255 - c.b, 255 - c.a};
    }
    default: // D3DBLEND_ONE and values Direct3D 9 does not define
        return {255, 255, 255, 255};
    }
}

Rgba blendColors(const BlendFactors& factors, std::uint32_t constant, const Rgba& src,
                 const Rgba& dest) {
    const Rgba fs = blendFactor(factors.src, constant, src, dest);
    const Rgba fd = blendFactor(factors.dest, constant, src, dest);
    // Both products are summed before the one division, which avoids rounding twice. Source 200
    // over destination 100 at alpha 128 is (200 * 128 + 100 * 127) / 255, about 150. Two factors
    // of 255 would give 300, hence the cap.
    auto channel = [](int s, int f, int d, int g) { return std::min(255, div255(s * f + d * g)); };
    return {channel(src.r, fs.r, dest.r, fd.r), channel(src.g, fs.g, dest.g, fd.g),
            channel(src.b, fs.b, dest.b, fd.b), channel(src.a, fs.a, dest.a, fd.a)};
}

} // namespace platform::d3d9
