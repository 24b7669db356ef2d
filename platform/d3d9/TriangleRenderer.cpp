// The row filling of one triangle. The general path shades pixel by pixel; the fast paths give
// the same pixels (or, for filtered affine rows, the same within the filter's 8-bit rounding).
#include "platform/d3d9/TriangleRenderer.h"

#include "platform/d3d9/PixelOps.h"
#include "platform/d3d9/Sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {

namespace {

constexpr double kMinRhw = 1e-30;
// A texel-aligned copy is taken only when every sample lies this close to a texel centre; the
// 8-bit filter weights then round to exactly that texel.
constexpr double kAlignmentTolerance = 1.0 / 1024.0;

} // namespace

TriangleRenderer::TriangleRenderer(const RenderTarget& target, const PixelPipeline& pipeline,
                                   const RasterVertex& v0, const RasterVertex& v1,
                                   const RasterVertex& v2, const PlaneBuilder& planes, int minX,
                                   int minY, int maxX, int maxY)
    : target_(target), pipeline_(pipeline) {
    affine_ = v0.rhw == v1.rhw && v1.rhw == v2.rhw;
    if (affine_) {
        constantW_ = 1.0 / std::max(double(v0.rhw), kMinRhw);
    } else {
        rhw_ = planes.make(v0.rhw, v1.rhw, v2.rhw);
    }
    setUpDepth(v0, v1, v2, planes);
    if (nothing_) {
        return;
    }
    setUpShading(v0, v1, v2, planes, minX, minY, maxX, maxY);
    setUpOutput();
}

void TriangleRenderer::setUpDepth(const RasterVertex& v0, const RasterVertex& v1,
                                  const RasterVertex& v2, const PlaneBuilder& planes) {
    if (!pipeline_.depthTest || target_.depth == nullptr) {
        depthMode_ = DepthMode::None;
        return;
    }
    depthWrite_ = pipeline_.depthWrite;
    if (pipeline_.wBuffer) {
        depthConstant_ = affine_;
        if (affine_) {
            constantDepth_ = quantizeDepth(constantW_ / (1.0 + constantW_));
        }
    } else {
        depthConstant_ = v0.z == v1.z && v1.z == v2.z;
        if (depthConstant_) {
            constantDepth_ = quantizeDepth(v0.z);
        } else {
            z_ = planes.make(v0.z, v1.z, v2.z);
        }
    }
    const DWORD func = pipeline_.depthFunc;
    if (func == D3DCMP_NEVER) {
        nothing_ = true;
        return;
    }
    const bool always =
        func == D3DCMP_ALWAYS ||
        (func != D3DCMP_LESS && func != D3DCMP_EQUAL && func != D3DCMP_LESSEQUAL &&
         func != D3DCMP_GREATER && func != D3DCMP_NOTEQUAL && func != D3DCMP_GREATEREQUAL);
    const bool passesAnyStored =
        depthConstant_ && ((func == D3DCMP_LESSEQUAL && constantDepth_ == 0) ||
                           (func == D3DCMP_GREATEREQUAL && constantDepth_ == kDepthMax));
    depthMode_ = (always || passesAnyStored) ? DepthMode::AlwaysPasses : DepthMode::PerPixel;
    if (depthMode_ == DepthMode::PerPixel || depthWrite_) {
        depthValues_ = target_.depth->data();
    }
}

void TriangleRenderer::setUpShading(const RasterVertex& v0, const RasterVertex& v1,
                                    const RasterVertex& v2, const PlaneBuilder& planes, int minX,
                                    int minY, int maxX, int maxY) {
    // Attributes are interpolated as attribute · (1/w) and divided by the interpolated 1/w,
    // unless 1/w is the same at every corner.
    const double q0 = affine_ ? 1.0 : v0.rhw;
    const double q1 = affine_ ? 1.0 : v1.rhw;
    const double q2 = affine_ ? 1.0 : v2.rhw;

    diffuseConstant_ = v0.color == v1.color && v1.color == v2.color;
    if (diffuseConstant_) {
        diffuse_ = {roundChannel(v0.color[0]), roundChannel(v0.color[1]), roundChannel(v0.color[2]),
                    roundChannel(v0.color[3])};
    } else {
        for (int c = 0; c < 4; ++c) {
            color_[c] = planes.make(v0.color[c] * q0, v1.color[c] * q1, v2.color[c] * q2);
        }
    }

    for (unsigned s = 0; s < pipeline_.stageCount; ++s) {
        const StageSetup& stage = pipeline_.stages[s];
        texels_[s] = {255, 255, 255, 255};
        if (stage.texture == nullptr || stage.texture->levels.empty()) {
            continue;
        }
        if (stage.texture->constant) {
            texels_[s] = unpackColor(stage.texture->constantColor);
            continue;
        }
        if (!stageReadsTexture(stage)) {
            continue;
        }
        SampledStage& sampled = sampled_[sampledCount_++];
        sampled.stage = s;
        sampled.image = stage.texture;
        sampled.u = planes.make(v0.tex[s][0] * q0, v1.tex[s][0] * q1, v2.tex[s][0] * q2);
        sampled.v = planes.make(v0.tex[s][1] * q0, v1.tex[s][1] * q1, v2.tex[s][1] * q2);
        sampled.lod = affine_
                          ? levelOfDetail(*stage.texture, float(sampled.u.a), float(sampled.v.a),
                                          float(sampled.u.b), float(sampled.v.b))
                          : 0.0f;
    }

    if (diffuseConstant_ && sampledCount_ == 0) {
        shadeMode_ = ShadeMode::Constant;
        constantSource_ = packColor(combineStages(pipeline_, diffuse_, texels_));
    } else if (diffuseConstant_ && sampledCount_ == 1) {
        shadeMode_ = ShadeMode::TextureLookup;
        const unsigned s = sampled_[0].stage;
        std::array<Rgba, kPipelineStages> probe = texels_;
        lookupIdentity_ = true;
        for (int i = 0; i < 256; ++i) {
            probe[s] = {i, i, i, i};
            const Rgba out = combineStages(pipeline_, diffuse_, probe);
            lookup_[0][i] = std::uint8_t(out.a);
            lookup_[1][i] = std::uint8_t(out.r);
            lookup_[2][i] = std::uint8_t(out.g);
            lookup_[3][i] = std::uint8_t(out.b);
            lookupIdentity_ =
                lookupIdentity_ && out.a == i && out.r == i && out.g == i && out.b == i;
        }
        checkAlignment(minX, minY, maxX, maxY);
        if (!aligned_ && affine_) {
            setUpAffineSampling();
        }
    } else {
        shadeMode_ = ShadeMode::General;
    }
}

// Whether the one sampled texture maps texel centres onto pixel centres one to one, so that
// every sample returns one texel of level 0 without filtering.
void TriangleRenderer::checkAlignment(int minX, int minY, int maxX, int maxY) {
    const SampledStage& sampled = sampled_[0];
    const StageSetup& stage = pipeline_.stages[sampled.stage];
    if (!affine_) {
        return;
    }
    const float lod = sampled.lod;
    const bool levelZero =
        !(lod > 0.0f) || sampled.image->levels.size() == 1 || stage.mipFilter == D3DTEXF_NONE;
    if (!levelZero) {
        return;
    }
    const double w = sampled.image->levels[0].width;
    const double h = sampled.image->levels[0].height;
    const double maxAbsX = std::max(std::abs(minX), std::abs(maxX));
    const double maxAbsY = std::max(std::abs(minY), std::abs(maxY));
    auto offsetFor = [&](const Plane& p, double size, double stepX, double stepY, int& offset) {
        // Texel coordinate of pixel (x, y): sx · x + sy · y + c; it must be x + offset (or
        // y + offset) within the tolerance over the whole bounding box.
        const double sx = p.a * size;
        const double sy = p.b * size;
        const double c = p.c * size - 0.5;
        if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(c) || std::abs(c) > 1e6) {
            return false;
        }
        const double rounded = std::nearbyint(c);
        const double error =
            std::abs(sx - stepX) * maxAbsX + std::abs(sy - stepY) * maxAbsY + std::abs(c - rounded);
        offset = static_cast<int>(rounded);
        return error < kAlignmentTolerance;
    };
    aligned_ =
        offsetFor(sampled.u, w, 1.0, 0.0, alignX_) && offsetFor(sampled.v, h, 0.0, 1.0, alignY_);
}

void TriangleRenderer::setUpAffineSampling() {
    const SampledStage& sampled = sampled_[0];
    const StageSetup& stage = pipeline_.stages[sampled.stage];
    const auto& levels = sampled.image->levels;
    const float lod = sampled.lod;
    const int maxLevel = static_cast<int>(levels.size()) - 1;
    int first = 0;
    int weight = 0;
    DWORD filter = stage.magFilter;
    if (lod > 0.0f) {
        filter = stage.minFilter;
        if (levels.size() > 1 && stage.mipFilter != D3DTEXF_NONE) {
            if (stage.mipFilter < D3DTEXF_LINEAR) {
                first = std::min(static_cast<int>(std::floor(lod + 0.5f)), maxLevel);
            } else {
                const float lower = std::floor(lod);
                first = std::min(static_cast<int>(lower), maxLevel);
                if (first < maxLevel) {
                    weight = static_cast<int>((lod - lower) * 256.0f + 0.5f);
                    if (weight >= 256) {
                        ++first;
                        weight = 0;
                    }
                }
            }
        }
    }
    affineLinear_ = filter >= D3DTEXF_LINEAR;
    affineWeight_ = weight;
    for (int i = 0; i < (weight > 0 ? 2 : 1); ++i) {
        const TextureLevel& level = levels[std::size_t(first + i)];
        affineLevels_[std::size_t(i)] = {&level, double(level.width), double(level.height)};
    }
    affineSampling_ = true;
}

// Samples a row of an affine triangle by stepping the texel coordinates; false when the
// coordinates are too large for fixed point (the general path then takes the row).
bool TriangleRenderer::affineRow(int y, int x0, int count, std::uint32_t* out) const {
    constexpr double kFixedOne = 65536.0;
    constexpr double kLimit = double(std::int64_t(1) << 52);
    const SampledStage& sampled = sampled_[0];
    const StageSetup& stage = pipeline_.stages[sampled.stage];
    const bool clampU = stage.addressU == D3DTADDRESS_CLAMP;
    const bool clampV = stage.addressV == D3DTADDRESS_CLAMP;
    double u0 = sampled.u.at(x0, y);
    double v0 = sampled.v.at(x0, y);
    if (!std::isfinite(u0) || !std::isfinite(v0)) {
        return false;
    }
    if (!clampU) {
        u0 -= std::floor(u0);
    }
    if (!clampV) {
        v0 -= std::floor(v0);
    }
    const int levelCount = affineWeight_ > 0 ? 2 : 1;
    std::int64_t tu[2], tv[2], du[2], dv[2];
    for (int i = 0; i < levelCount; ++i) {
        const AffineLevel& level = affineLevels_[std::size_t(i)];
        const double offset = affineLinear_ ? -0.5 : 0.0;
        const double su = (u0 * level.width + offset) * kFixedOne;
        const double sv = (v0 * level.height + offset) * kFixedOne;
        const double stepU = sampled.u.a * level.width * kFixedOne;
        const double stepV = sampled.v.a * level.height * kFixedOne;
        const double endU = su + stepU * count;
        const double endV = sv + stepV * count;
        if (!(std::fabs(su) < kLimit && std::fabs(sv) < kLimit && std::fabs(endU) < kLimit &&
              std::fabs(endV) < kLimit)) {
            return false;
        }
        // Rounded to 8 fraction bits the way the general sampler rounds its weights.
        tu[i] = std::llround(su) + (affineLinear_ ? 128 : 0);
        tv[i] = std::llround(sv) + (affineLinear_ ? 128 : 0);
        du[i] = std::llround(stepU);
        dv[i] = std::llround(stepV);
    }
    if (affineLinear_ && count > 0) {
        // Rows whose bilinear footprints stay inside every level need no addressing per pixel.
        bool inside = true;
        for (int i = 0; i < levelCount; ++i) {
            const TextureLevel& level = *affineLevels_[std::size_t(i)].level;
            const std::int64_t lastU = tu[i] + du[i] * (count - 1);
            const std::int64_t lastV = tv[i] + dv[i] * (count - 1);
            inside = inside && std::min(tu[i], lastU) >= 0 &&
                     (std::max(tu[i], lastU) >> 16) <= std::int64_t(level.width) - 2 &&
                     std::min(tv[i], lastV) >= 0 &&
                     (std::max(tv[i], lastV) >> 16) <= std::int64_t(level.height) - 2;
        }
        if (inside) {
            const auto sampleAt = [&](int i) {
                const TextureLevel& level = *affineLevels_[std::size_t(i)].level;
                const std::uint32_t* row0 = level.texels.data() +
                                            std::size_t(tv[i] >> 16) * level.width +
                                            std::size_t(tu[i] >> 16);
                const std::uint32_t fx = std::uint32_t(tu[i] >> 8) & 0xFFu;
                const std::uint32_t fy = std::uint32_t(tv[i] >> 8) & 0xFFu;
                const std::uint32_t t = bilinear(row0, row0 + level.width, fx, fy);
                tu[i] += du[i];
                tv[i] += dv[i];
                return t;
            };
            for (int p = 0; p < count; ++p) {
                std::uint32_t t = sampleAt(0);
                if (levelCount == 2) {
                    t = lerpPacked(t, sampleAt(1), std::uint32_t(affineWeight_));
                }
                out[p] = lookupIdentity_ ? t : lookUp(t);
            }
            return true;
        }
    }
    for (int p = 0; p < count; ++p) {
        std::uint32_t texel[2];
        for (int i = 0; i < levelCount; ++i) {
            const TextureLevel& level = *affineLevels_[std::size_t(i)].level;
            const int w = int(level.width);
            const int h = int(level.height);
            const std::uint32_t* texels = level.texels.data();
            const std::int64_t iu = tu[i] >> 16;
            const std::int64_t iv = tv[i] >> 16;
            const int x = wrapOrClamp(iu, w, clampU);
            const int yy = wrapOrClamp(iv, h, clampV);
            if (!affineLinear_) {
                texel[i] = texels[std::size_t(yy) * level.width + std::size_t(x)];
            } else {
                const std::uint32_t fx = std::uint32_t((tu[i] >> 8) & 0xFF);
                const std::uint32_t fy = std::uint32_t((tv[i] >> 8) & 0xFF);
                const int x1 = wrapOrClamp(iu + 1, w, clampU);
                const int y1 = wrapOrClamp(iv + 1, h, clampV);
                const std::uint32_t* row0 = texels + std::size_t(yy) * level.width;
                const std::uint32_t* row1 = texels + std::size_t(y1) * level.width;
                const std::uint32_t top = lerpPacked(row0[x], row0[x1], fx);
                const std::uint32_t bottom = lerpPacked(row1[x], row1[x1], fx);
                texel[i] = lerpPacked(top, bottom, fy);
            }
            tu[i] += du[i];
            tv[i] += dv[i];
        }
        const std::uint32_t t = levelCount == 2
                                    ? lerpPacked(texel[0], texel[1], std::uint32_t(affineWeight_))
                                    : texel[0];
        out[p] = lookupIdentity_ ? t : lookUp(t);
    }
    return true;
}

void TriangleRenderer::setUpOutput() {
    factors_ = resolveBlend(pipeline_.srcBlend, pipeline_.destBlend);
    const bool constant = shadeMode_ == ShadeMode::Constant;
    if (!pipeline_.blend) {
        outputMode_ = constant ? OutputMode::StoreConstant : OutputMode::Store;
        outputConstant_ = constantSource_;
        return;
    }
    outputMode_ = OutputMode::Blend;
    if (!constant || factorReadsDestination(factors_.src)) {
        return;
    }
    const Rgba src = unpackColor(constantSource_);
    const Rgba factor = blendFactor(factors_.src, pipeline_.blendFactor, src, Rgba{});
    const Rgba term = {div255(src.r * factor.r), div255(src.g * factor.g), div255(src.b * factor.b),
                       div255(src.a * factor.a)};
    if (factors_.dest == D3DBLEND_ONE) {
        outputMode_ = OutputMode::AddConstant;
        outputConstant_ = packColor(term);
    } else if (factors_.dest == D3DBLEND_ZERO) {
        outputMode_ = OutputMode::StoreConstant;
        outputConstant_ = packColor(term);
    }
}

std::uint32_t TriangleRenderer::depthAt(double x, double y) const {
    if (depthConstant_) {
        return constantDepth_;
    }
    if (pipeline_.wBuffer) {
        const double w = 1.0 / std::max(rhw_.at(x, y), kMinRhw);
        return quantizeDepth(w / (1.0 + w));
    }
    return quantizeDepth(z_.at(x, y));
}

std::uint32_t TriangleRenderer::lookUp(std::uint32_t t) const {
    return (std::uint32_t(lookup_[0][t >> 24]) << 24) |
           (std::uint32_t(lookup_[1][(t >> 16) & 0xFFu]) << 16) |
           (std::uint32_t(lookup_[2][(t >> 8) & 0xFFu]) << 8) |
           std::uint32_t(lookup_[3][t & 0xFFu]);
}

std::uint32_t TriangleRenderer::shade(double x, double y) {
    const double q = affine_ ? 1.0 : std::max(rhw_.at(x, y), kMinRhw);
    const double w = 1.0 / q;
    Rgba diffuse = diffuse_;
    if (!diffuseConstant_) {
        diffuse = {roundChannel(color_[0].at(x, y) * w), roundChannel(color_[1].at(x, y) * w),
                   roundChannel(color_[2].at(x, y) * w), roundChannel(color_[3].at(x, y) * w)};
    }
    for (unsigned i = 0; i < sampledCount_; ++i) {
        const SampledStage& sampled = sampled_[i];
        const double u = sampled.u.at(x, y) * w;
        const double v = sampled.v.at(x, y) * w;
        float lod = sampled.lod;
        if (!affine_) {
            // d(U/Q)/dx = (dU/dx - u · dQ/dx) / Q, with U = u · (1/w) and Q = 1/w.
            const double dudx = (sampled.u.a - u * rhw_.a) * w;
            const double dudy = (sampled.u.b - u * rhw_.b) * w;
            const double dvdx = (sampled.v.a - v * rhw_.a) * w;
            const double dvdy = (sampled.v.b - v * rhw_.b) * w;
            lod = levelOfDetail(*sampled.image, float(dudx), float(dvdx), float(dudy), float(dvdy));
        }
        const std::uint32_t texel =
            sampleTexture(pipeline_.stages[sampled.stage], *sampled.image, float(u), float(v), lod);
        if (shadeMode_ == ShadeMode::TextureLookup) {
            return lookUp(texel);
        }
        texels_[sampled.stage] = unpackColor(texel);
    }
    return packColor(combineStages(pipeline_, diffuse, texels_));
}

// Source colours of `count` pixels of row y starting at x0.
void TriangleRenderer::produceRow(int y, int x0, int count, std::uint32_t* out) {
    if (shadeMode_ == ShadeMode::TextureLookup && aligned_) {
        const SampledStage& sampled = sampled_[0];
        const StageSetup& stage = pipeline_.stages[sampled.stage];
        const TextureLevel& level = sampled.image->levels[0];
        const int w = static_cast<int>(level.width);
        const int h = static_cast<int>(level.height);
        const int ty = addressTexel(y + alignY_, h, stage.addressV);
        const std::uint32_t* texRow = level.texels.data() + std::size_t(ty) * level.width;
        const int tx0 = x0 + alignX_;
        if (tx0 >= 0 && tx0 + count <= w) {
            if (lookupIdentity_) {
                std::memcpy(out, texRow + tx0, std::size_t(count) * sizeof(std::uint32_t));
            } else {
                for (int i = 0; i < count; ++i) {
                    out[i] = lookUp(texRow[tx0 + i]);
                }
            }
        } else {
            for (int i = 0; i < count; ++i) {
                out[i] = lookUp(texRow[addressTexel(tx0 + i, w, stage.addressU)]);
            }
        }
        return;
    }
    if (shadeMode_ == ShadeMode::TextureLookup && affineSampling_ && affineRow(y, x0, count, out)) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = shade(double(x0 + i), double(y));
    }
}

void TriangleRenderer::writeRow(std::uint32_t* row, const std::uint32_t* src,
                                const std::uint8_t* pass, int count) const {
    switch (outputMode_) {
    case OutputMode::StoreConstant:
        if (pass == nullptr) {
            std::fill(row, row + count, outputConstant_);
        } else {
            for (int i = 0; i < count; ++i) {
                if (pass[i]) {
                    row[i] = outputConstant_;
                }
            }
        }
        return;
    case OutputMode::AddConstant:
        if (pass == nullptr) {
            addSaturateRow(row, count, outputConstant_);
        } else {
            for (int i = 0; i < count; ++i) {
                if (pass[i]) {
                    row[i] = addSaturate(row[i], outputConstant_);
                }
            }
        }
        return;
    case OutputMode::Store:
        if (pass == nullptr) {
            std::memcpy(row, src, std::size_t(count) * sizeof(std::uint32_t));
        } else {
            for (int i = 0; i < count; ++i) {
                if (pass[i]) {
                    row[i] = src[i];
                }
            }
        }
        return;
    case OutputMode::Blend:
        for (int i = 0; i < count; ++i) {
            if (pass == nullptr || pass[i]) {
                const Rgba s = unpackColor(src != nullptr ? src[i] : constantSource_);
                row[i] =
                    packColor(blendColors(factors_, pipeline_.blendFactor, s, unpackColor(row[i])));
            }
        }
        return;
    }
}

void TriangleRenderer::fillRow(int y, int x0, int x1) {
    constexpr int kChunk = 256;
    std::uint32_t* colorRow = target_.color + std::size_t(y) * target_.width;
    std::uint32_t* depthRow =
        depthValues_ != nullptr ? depthValues_ + std::size_t(y) * target_.width : nullptr;
    const bool constantOutput =
        outputMode_ == OutputMode::StoreConstant || outputMode_ == OutputMode::AddConstant ||
        (outputMode_ == OutputMode::Blend && shadeMode_ == ShadeMode::Constant);
    std::array<std::uint32_t, kChunk> src;
    std::array<std::uint8_t, kChunk> pass;
    for (int start = x0; start < x1; start += kChunk) {
        const int count = std::min(kChunk, x1 - start);
        const std::uint8_t* mask = nullptr;
        if (depthMode_ == DepthMode::AlwaysPasses && depthWrite_) {
            for (int i = 0; i < count; ++i) {
                std::uint32_t& stored = depthRow[start + i];
                const std::uint32_t incoming =
                    depthConstant_ ? constantDepth_ : depthAt(double(start + i), double(y));
                stored = (incoming << 8) | (stored & 0xFFu);
            }
        } else if (depthMode_ == DepthMode::PerPixel) {
            bool any = false;
            for (int i = 0; i < count; ++i) {
                std::uint32_t& stored = depthRow[start + i];
                const std::uint32_t incoming = depthAt(double(start + i), double(y));
                const bool passes = depthPasses(pipeline_.depthFunc, incoming, stored >> 8);
                pass[i] = passes;
                any = any || passes;
                if (passes && depthWrite_) {
                    stored = (incoming << 8) | (stored & 0xFFu);
                }
            }
            if (!any) {
                continue;
            }
            mask = pass.data();
        }
        if (constantOutput) {
            writeRow(colorRow + start, nullptr, mask, count);
            continue;
        }
        if (mask == nullptr && outputMode_ == OutputMode::Store) {
            produceRow(y, start, count, colorRow + start); // straight into the colour buffer
            continue;
        }
        produceRow(y, start, count, src.data());
        writeRow(colorRow + start, src.data(), mask, count);
    }
}

} // namespace platform::d3d9
