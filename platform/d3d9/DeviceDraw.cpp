// The front end: vertex fetch from the flexible vertex formats, transformation with row vectors,
// fixed-function lighting (Lighting.cpp), vertex fog (Fog.cpp), texture coordinate generation and
// transformation, and clipping in homogeneous space against the near and far planes, w > 0 and a
// guard band. Each vertex of a draw is worked out and, when inside every plane, projected once;
// triangles of such vertices skip the clipper. Triangles leave through Pipeline.h.
#include "platform/d3d9/internal/Device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {

namespace {

// A format with any other bit is refused by layoutOf, because an unknown field would shift the
// offsets of those after it.
constexpr DWORD kSupportedFvfBits = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// D3DTSS_TEXCOORDINDEX packs two values: the upper half says how a coordinate is generated, the
// lower half which set of the vertex to use.
constexpr DWORD kTexCoordModeMask = 0xFFFF0000u;
constexpr DWORD kTexCoordSetMask = 0x0000FFFFu;
constexpr DWORD kTransformCountMask = 0xFFu;
// 4,194,304 triangles, so that a list has at most 12,582,912 elements and the sizes derived from
// the count stay bounded.
constexpr UINT kMaxPrimitiveCount = 1u << 22;
// Keeping w at or above this holds the 1 / w in project() to about 100,000.
constexpr float kMinClipW = 1e-5f;
constexpr int kClipPlaneCount = 7; // near, far, w > 0 and the guard band's four sides

// Byte offsets of the fields of a vertex format; -1 for a field the format lacks.
struct VertexLayout {
    bool valid = false;
    UINT size = 0;
    int normal = -1;
    int diffuse = -1;
    int tex = -1;
};

// The fields follow one another in the fixed order position, normal, diffuse, texture coordinate.
// Position, normal and one texture coordinate give normal at 12, tex at 24 and a size of 32. A
// format without a position, or with an unsupported bit, comes back with valid false.
VertexLayout layoutOf(DWORD fvf) {
    VertexLayout layout;
    if ((fvf & D3DFVF_XYZ) == 0 || (fvf & ~kSupportedFvfBits) != 0) {
        return layout;
    }
    UINT offset = 12;
    if (fvf & D3DFVF_NORMAL) {
        layout.normal = int(offset);
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuse = int(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_TEX1) {
        layout.tex = int(offset);
        offset += 8;
    }
    layout.size = offset;
    layout.valid = true;
    return layout;
}

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

float dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 normalized(const Vec3& v, const Vec3& fallback) {
    const float length = std::sqrt(dot(v, v));
    // The negated comparison also catches a NaN length, which a plain `length <= 0` would let
    // through.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return fallback;
    }
    return {v.x / length, v.y / length, v.z / length};
}

// With row vectors the left matrix acts first, so multiply(world, view) applies world and then
// view.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[i][k] * b.m[k][j];
            }
            r.m[i][j] = sum;
        }
    }
    return r;
}

// (x, y, z, w) · m
std::array<float, 4> transform(const std::array<float, 4>& p, const D3DMATRIX& m) {
    std::array<float, 4> r{};
    for (int j = 0; j < 4; ++j) {
        r[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + p[3] * m.m[3][j];
    }
    return r;
}

// The inverse transpose of the upper 3×3 of m (the matrix that carries normals); m itself when
// that part cannot be inverted.
D3DMATRIX normalMatrixOf(const D3DMATRIX& m) {
    // The cofactors are computed in double, since the products nearly cancel for matrices that are
    // close to singular.
    const auto& a = m.m;
    const double c00 = double(a[1][1]) * a[2][2] - double(a[1][2]) * a[2][1];
    const double c01 = double(a[1][2]) * a[2][0] - double(a[1][0]) * a[2][2];
    const double c02 = double(a[1][0]) * a[2][1] - double(a[1][1]) * a[2][0];
    const double c10 = double(a[0][2]) * a[2][1] - double(a[0][1]) * a[2][2];
    const double c11 = double(a[0][0]) * a[2][2] - double(a[0][2]) * a[2][0];
    const double c12 = double(a[0][1]) * a[2][0] - double(a[0][0]) * a[2][1];
    const double c20 = double(a[0][1]) * a[1][2] - double(a[0][2]) * a[1][1];
    const double c21 = double(a[0][2]) * a[1][0] - double(a[0][0]) * a[1][2];
    const double c22 = double(a[0][0]) * a[1][1] - double(a[0][1]) * a[1][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    D3DMATRIX r{};
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
        r = m;
        r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
        return r;
    }
    // The inverse is the transposed cofactor matrix over det; its transpose is the cofactor
    // matrix itself.
    const double cof[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // For a uniform scale of 2 a diagonal cofactor is 4 and det is 8, giving 0.5. Normals
            // therefore change length under a scaled world matrix unless D3DRS_NORMALIZENORMALS is
            // set.
            r.m[i][j] = static_cast<float>(cof[i][j] / det);
        }
    }
    r.m[3][3] = 1.0f;
    return r;
}

// The packed order is alpha, red, green, blue from the top byte down, and the result is r, g, b,
// a: 0x80FF0000 becomes 1, 0, 0 and about 0.502.
std::array<float, 4> unpackUnit(DWORD argb) {
    return {float((argb >> 16) & 0xFFu) / 255.0f, float((argb >> 8) & 0xFFu) / 255.0f,
            float(argb & 0xFFu) / 255.0f, float(argb >> 24) / 255.0f};
}

std::array<float, 4> fromColorValue(const D3DCOLORVALUE& c) {
    return {c.r, c.g, c.b, c.a};
}

bool finiteClip(const std::array<float, 4>& c) {
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]);
}

// The vertex's normal carried into camera space, normalised when D3DRS_NORMALIZENORMALS asks;
// (0, 0, 0) for a format without normals.
Point3 cameraSpaceNormal(const std::byte* vertex, const VertexLayout& layout,
                         const D3DMATRIX& normalMatrix, bool normalize) {
    if (layout.normal < 0) {
        return {0.0f, 0.0f, 0.0f};
    }
    std::array<float, 3> n{};
    // Copied rather than read through a float pointer, because the vertex bytes need not be
    // aligned.
    std::memcpy(n.data(), vertex + layout.normal, sizeof n);
    // With w = 0 the translation row has no effect on a direction.
    const auto t = transform({n[0], n[1], n[2], 0.0f}, normalMatrix);
    Vec3 normal{t[0], t[1], t[2]};
    if (normalize) {
        // Passing the normal as its own fallback leaves one of zero length unchanged instead of
        // dividing by zero.
        normal = normalized(normal, normal);
    }
    return {normal.x, normal.y, normal.z};
}

} // namespace

// Derives from state_ everything that the vertex work and the rasterizer read, so that no draw has
// to interpret render states per vertex. drawTriangles calls it when pipelineDirty_ is set. The
// stages' textures are not filled in here; each draw sets them.
void Device::rebuildPipeline() {
    const auto& rs = state_.renderStates;
    VertexSetup& vs = vertexSetup_;
    vs.worldView = multiply(state_.transforms[D3DTS_WORLD], state_.transforms[D3DTS_VIEW]);
    vs.worldViewProjection = multiply(vs.worldView, state_.transforms[D3DTS_PROJECTION]);
    vs.normalMatrix = normalMatrixOf(vs.worldView);
    vs.lighting = rs[D3DRS_LIGHTING] != FALSE;
    lights_.prepare(state_.transforms[D3DTS_VIEW]);
    vs.globalAmbient = unpackUnit(rs[D3DRS_AMBIENT]);
    vs.colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
    vs.diffuseSource = rs[D3DRS_DIFFUSEMATERIALSOURCE];
    vs.ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE];
    vs.emissiveSource = rs[D3DRS_EMISSIVEMATERIALSOURCE];
    vs.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != FALSE;
    // The guard band is wider than the view so that few triangles need side clipping. At x / w =
    // guardX a point lies guardX * width / 2, which is kGuardBandPixels / 2, pixels from the
    // centre of the picture.
    vs.guardX = kGuardBandPixels / float(width_);
    vs.guardY = kGuardBandPixels / float(height_);

    PixelPipeline& p = pipeline_;
    p.stageCount = 0;
    // Reset first, because the loop only ever sets it to true.
    vs.cameraSpaceNeeded = false;
    for (DWORD s = 0; s < kStageCount; ++s) {
        const StageStates& ts = state_.stageStates[s];
        const DWORD op = ts[D3DTSS_COLOROP];
        if (op != D3DTOP_SELECTARG1 && op != D3DTOP_SELECTARG2 && op != D3DTOP_MODULATE &&
            op != D3DTOP_ADD) {
            break; // DISABLE, or an operation this device does not know, ends the cascade
        }
        StageSetup& stage = p.stages[s];
        stage.colorOp = op;
        stage.colorArg1 = ts[D3DTSS_COLORARG1];
        stage.colorArg2 = ts[D3DTSS_COLORARG2];
        stage.alphaOp = ts[D3DTSS_ALPHAOP];
        stage.alphaArg1 = ts[D3DTSS_ALPHAARG1];
        stage.alphaArg2 = ts[D3DTSS_ALPHAARG2];
        const SamplerStates& ss = state_.samplerStates[s];
        stage.addressU = ss[D3DSAMP_ADDRESSU];
        stage.addressV = ss[D3DSAMP_ADDRESSV];
        stage.magFilter = ss[D3DSAMP_MAGFILTER];
        stage.minFilter = ss[D3DSAMP_MINFILTER];
        stage.mipFilter = ss[D3DSAMP_MIPFILTER];
        // One active stage that generates its coordinates is enough to make processVertex work out
        // the camera-space vectors.
        if ((ts[D3DTSS_TEXCOORDINDEX] & kTexCoordModeMask) != D3DTSS_TCI_PASSTHRU) {
            vs.cameraSpaceNeeded = true;
        }
        // Stages after the cascade's end keep old settings in p.stages, so readers must stop at
        // stageCount.
        p.stageCount = s + 1;
    }
    p.textureFactor = rs[D3DRS_TEXTUREFACTOR];
    p.cullMode = rs[D3DRS_CULLMODE];
    // Without a depth buffer the test stays off, whatever D3DRS_ZENABLE says.
    p.depthTest = autoDepthStencil_ && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    p.wBuffer = rs[D3DRS_ZENABLE] == D3DZB_USEW;
    p.depthWrite = rs[D3DRS_ZWRITEENABLE] != FALSE;
    p.depthFunc = rs[D3DRS_ZFUNC];
    p.blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    p.srcBlend = rs[D3DRS_SRCBLEND];
    p.destBlend = rs[D3DRS_DESTBLEND];
    p.blendFactor = rs[D3DRS_BLENDFACTOR];
    p.fog = fogSetupOf(rs, state_.transforms[D3DTS_PROJECTION]);
    pipelineDirty_ = false;
}

// Takes one vertex from its bytes to clip space, with colour, fog and texture coordinates. It
// needs a pipeline that is up to date, a valid layout and layout.size readable bytes;
// drawTriangles sees to all three. It changes no device state, so its results can be cached by
// index within a draw.
Device::TransformedVertex Device::processVertex(const std::byte* vertex, DWORD fvf) const {
    const VertexLayout layout = layoutOf(fvf);
    const VertexSetup& vs = vertexSetup_;
    TransformedVertex out;

    std::array<float, 3> position{};
    std::memcpy(position.data(), vertex, sizeof position);
    const std::array<float, 4> p = {position[0], position[1], position[2], 1.0f};
    out.clip = transform(p, vs.worldViewProjection);
    // The camera-space position costs a second transformation and is left at zero when lighting,
    // coordinate generation and vertex fog are all off.
    const bool eyeNeeded =
        vs.lighting || vs.cameraSpaceNeeded || pipeline_.fog.kind == FogKind::Vertex;
    const auto eye4 = eyeNeeded ? transform(p, vs.worldView) : std::array<float, 4>{};
    const Vec3 eye{eye4[0], eye4[1], eye4[2]};
    if (pipeline_.fog.kind == FogKind::Vertex) {
        // For a vertex at (3, 0, 4) in camera space, range fog uses the true distance 5 and plain
        // fog the depth 4.
        const double distance =
            pipeline_.fog.range ? std::sqrt(double(dot(eye, eye))) : std::fabs(double(eye.z));
        out.fog = fogFactor(pipeline_.fog, distance);
    }

    bool hasDiffuse = layout.diffuse >= 0;
    // A vertex without a colour counts as opaque white when lighting is off.
    DWORD vertexDiffuse = 0xFFFFFFFFu;
    if (hasDiffuse) {
        std::memcpy(&vertexDiffuse, vertex + layout.diffuse, sizeof vertexDiffuse);
    }
    std::array<float, 4> color{};
    if (vs.lighting) {
        // Lighting.cpp: emissive, ambient and the enabled lights' diffuse; alpha from diffuse.
        const auto source = [&](DWORD which, const D3DCOLORVALUE& material) {
            // The vertex colour replaces a material colour only if D3DRS_COLORVERTEX is on, the
            // source names it and the format has one; otherwise the material applies.
            if (vs.colorVertex && which == D3DMCS_COLOR1 && hasDiffuse) {
                return unpackUnit(vertexDiffuse);
            }
            return fromColorValue(material); // COLOR2: the formats carry no specular colour
        };
        const SurfaceColors surface{source(vs.emissiveSource, state_.material.Emissive),
                                    source(vs.ambientSource, state_.material.Ambient),
                                    source(vs.diffuseSource, state_.material.Diffuse)};
        color =
            lights_.shade({eye.x, eye.y, eye.z},
                          cameraSpaceNormal(vertex, layout, vs.normalMatrix, vs.normalizeNormals),
                          surface, vs.globalAmbient);
    } else {
        color = unpackUnit(vertexDiffuse);
    }
    // Order r, g, b, a on a 0 to 255 scale.
    for (int c = 0; c < 4; ++c) {
        out.color[c] = color[c] * 255.0f;
    }

    float u = 0.0f;
    float v = 0.0f;
    if (layout.tex >= 0) {
        std::memcpy(&u, vertex + layout.tex, sizeof u);
        std::memcpy(&v, vertex + layout.tex + 4, sizeof v);
    }
    // Both vectors stay zero unless some stage needs them, and the loop below reads them only in
    // the generated modes.
    Vec3 normal;
    Vec3 reflection;
    if (vs.cameraSpaceNeeded) {
        const Point3 n = cameraSpaceNormal(vertex, layout, vs.normalMatrix, vs.normalizeNormals);
        normal = {n[0], n[1], n[2]};
        // E points from the vertex towards the eye at the origin of camera space.
        const Vec3 toEye = normalized({-eye.x, -eye.y, -eye.z}, {0.0f, 0.0f, -1.0f});
        // The reflection is 2(E·N)N - E. For a vertex straight ahead whose normal faces the eye, E
        // = N = (0, 0, -1), the factor is 2 and the result is (0, 0, -1), straight back to the
        // eye. This keeps unit length only if the normal has it.
        const float en = 2.0f * dot(toEye, normal);
        reflection = {en * normal.x - toEye.x, en * normal.y - toEye.y, en * normal.z - toEye.z};
    }

    for (unsigned s = 0; s < pipeline_.stageCount; ++s) {
        const StageStates& ts = state_.stageStates[s];
        const DWORD index = ts[D3DTSS_TEXCOORDINDEX];
        // A generated coordinate is a 3D vector and meets the matrix as (x, y, z, 1).
        std::array<float, 4> input;
        const DWORD mode = index & kTexCoordModeMask;
        if (mode == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
            input = {reflection.x, reflection.y, reflection.z, 1.0f};
        } else if (mode == D3DTSS_TCI_CAMERASPACENORMAL) {
            input = {normal.x, normal.y, normal.z, 1.0f};
        } else if (mode == D3DTSS_TCI_CAMERASPACEPOSITION) {
            input = {eye.x, eye.y, eye.z, 1.0f};
        } else if ((index & kTexCoordSetMask) == 0 && layout.tex >= 0) {
            input = {u, v, 1.0f, 0.0f}; // a 2D coordinate meets the matrix as (u, v, 1)
        } else {
            // Reached when the format has no texture coordinate or the stage asks for a set other
            // than 0; the coordinate is then (0, 0), which the stage's matrix may still move.
            input = {0.0f, 0.0f, 1.0f, 0.0f};
        }
        if ((ts[D3DTSS_TEXTURETRANSFORMFLAGS] & kTransformCountMask) != D3DTTFF_DISABLE) {
            // Since a 2D coordinate carries its 1 in the third place, the matrix's third row moves
            // it: an identity matrix with 0.5 in m[2][0] turns u = 0.25 into 0.75.
            input = transform(input, state_.transforms[D3DTS_TEXTURE0 + s]);
        }
        // Only the first two components are kept; the rasterizer gets plain 2D coordinates.
        out.tex[s] = {input[0], input[1]};
    }
    return out;
}

// How far v lies inside one clip plane; negative outside.
float Device::clipDistance(const TransformedVertex& v, int plane) const {
    // Each distance is linear in the clip coordinates, which lets clipAndDraw find a crossing
    // point from the distances at both ends of an edge.
    const VertexSetup& vs = vertexSetup_;
    const float x = v.clip[0], y = v.clip[1], z = v.clip[2], w = v.clip[3];
    switch (plane) {
    case 0:
        return z; // near: z >= 0
    case 1:
        return w - z; // far: z <= w
    case 2:
        return w - kMinClipW; // in front of the eye
    case 3:
        return vs.guardX * w - x; // guard band
    case 4:
        return vs.guardX * w + x;
    case 5:
        return vs.guardY * w - y;
    default:
        return vs.guardY * w + y;
    }
}

// A triangle of vertices for which this holds passes every plane of clipAndDraw unchanged.
bool Device::insideClipVolume(const TransformedVertex& v) const {
    // The plane tests alone would accept some infinite values: an infinite w with finite x, y and
    // z lies inside all seven.
    if (!finiteClip(v.clip)) {
        return false;
    }
    for (int plane = 0; plane < kClipPlaneCount; ++plane) {
        // Written as a negation so that a NaN distance counts as outside.
        if (!(clipDistance(v, plane) >= 0.0f)) {
            return false;
        }
    }
    return true;
}

// Divides by w and maps to pixels, with y turned over because rows run downwards. On a 640 by 480
// buffer, x / w = 0.5 gives 480 and y / w = 1 gives row 0. The vertex must have passed the clip
// planes, or w could be zero or negative.
RasterVertex Device::project(const TransformedVertex& v) const {
    const double halfWidth = width_ * 0.5;
    const double halfHeight = height_ * 0.5;
    RasterVertex r;
    const double rhw = 1.0 / double(v.clip[3]);
    r.x = static_cast<float>((double(v.clip[0]) * rhw + 1.0) * halfWidth);
    r.y = static_cast<float>((1.0 - double(v.clip[1]) * rhw) * halfHeight);
    r.z = static_cast<float>(double(v.clip[2]) * rhw);
    // 1 / w travels with the vertex because it varies linearly across the screen while w does not.
    r.rhw = static_cast<float>(rhw);
    r.color = v.color;
    r.tex = v.tex;
    r.fog = v.fog;
    return r;
}

RenderTarget Device::renderTarget() {
    return {width_, height_, color_.data(), autoDepthStencil_ ? &depth_ : nullptr};
}

// `projected` is written only for a vertex inside the volume, so `inside` must be checked before
// it is read; in a reused cache entry it may still hold the values of an earlier draw.
void Device::cacheVertex(const std::byte* vertex, CachedVertex& cached) const {
    cached.transformed = processVertex(vertex, fvf_);
    cached.inside = insideClipVolume(cached.transformed);
    if (cached.inside) {
        cached.projected = project(cached.transformed);
    }
}

// One outside corner sends the whole triangle through the clipper, which works from the
// unprojected vertices; that is why the cache keeps both forms.
void Device::drawCachedTriangle(const CachedVertex& a, const CachedVertex& b,
                                const CachedVertex& c) {
    if (a.inside && b.inside && c.inside) {
        // What clipAndDraw would hand over: no plane cuts the triangle.
        drawTriangle(renderTarget(), pipeline_, a.projected, b.projected, c.projected);
        return;
    }
    clipAndDraw(a.transformed, b.transformed, c.transformed);
}

// Cuts the triangle against one plane after another, each pass taking the polygon left by the
// last, and draws the remainder as a fan. Cutting before the division by w keeps points behind the
// eye out of project().
void Device::clipAndDraw(const TransformedVertex& a, const TransformedVertex& b,
                         const TransformedVertex& c) {
    // A vertex that is not finite has no usable crossing points, so the whole triangle is dropped.
    if (!finiteClip(a.clip) || !finiteClip(b.clip) || !finiteClip(c.clip)) {
        return;
    }
    // Cutting a convex polygon with one plane adds at most one corner, so seven planes turn 3 into
    // at most 10.
    constexpr int kMaxPolygon = 3 + kClipPlaneCount;
    std::array<TransformedVertex, kMaxPolygon> polygon{a, b, c};
    std::array<TransformedVertex, kMaxPolygon> next{};
    int count = 3;
    for (int plane = 0; plane < kClipPlaneCount && count >= 3; ++plane) {
        float d[kMaxPolygon];
        bool allInside = true;
        for (int i = 0; i < count; ++i) {
            d[i] = clipDistance(polygon[i], plane);
            allInside = allInside && d[i] >= 0.0f;
        }
        // A plane that cuts nothing leaves the polygon as it is and saves a copy.
        if (allInside) {
            continue;
        }
        int out = 0;
        for (int i = 0; i < count; ++i) {
            // The modulus joins the last corner to the first, so the closing edge is cut too.
            const int j = (i + 1) % count;
            const bool inI = d[i] >= 0.0f;
            const bool inJ = d[j] >= 0.0f;
            if (inI) {
                next[out++] = polygon[i];
            }
            if (inI != inJ) {
                // The fraction of the way from i to j at which the distance is zero: 3 at one end
                // and -1 at the other give 3 / 4. The divisor is not zero, since exactly one of
                // the two is negative.
                const float t = d[i] / (d[i] - d[j]);
                TransformedVertex& v = next[out++];
                const TransformedVertex& p = polygon[i];
                const TransformedVertex& q = polygon[j];
                for (int k = 0; k < 4; ++k) {
                    v.clip[k] = p.clip[k] + (q.clip[k] - p.clip[k]) * t;
                    v.color[k] = p.color[k] + (q.color[k] - p.color[k]) * t;
                }
                v.fog = p.fog + (q.fog - p.fog) * t;
                // All stages are interpolated, not only the active ones, which costs a little but
                // needs no stage count.
                for (unsigned s = 0; s < kStageCount; ++s) {
                    for (int k = 0; k < 2; ++k) {
                        v.tex[s][k] = p.tex[s][k] + (q.tex[s][k] - p.tex[s][k]) * t;
                    }
                }
                if (plane == 0) {
                    v.clip[2] = 0.0f; // exactly on the near plane
                }
            }
        }
        count = out;
        std::swap(polygon, next);
    }
    // The loop also stops early once a plane leaves fewer than three corners, which means that
    // nothing is visible.
    if (count < 3) {
        return;
    }

    const RenderTarget target = renderTarget();
    std::array<RasterVertex, kMaxPolygon> projected;
    for (int i = 0; i < count; ++i) {
        projected[i] = project(polygon[i]);
    }
    // The polygon is convex, so a fan from corner 0 covers it and keeps the winding: five corners
    // give 0-1-2, 0-2-3 and 0-3-4.
    for (int i = 1; i + 1 < count; ++i) {
        drawTriangle(target, pipeline_, projected[0], projected[i], projected[i + 1]);
    }
}

// The common path of both draw calls. Everything that can refuse the draw is checked before the
// first triangle, so a refused call leaves the picture untouched. With null `indices` the vertices
// are taken in order.
HRESULT Device::drawTriangles(D3DPRIMITIVETYPE type, UINT primitiveCount,
                              const VertexSource& source, const std::uint16_t* indices,
                              INT baseVertexIndex) {
    if (!inScene_) {
        return D3DERR_INVALIDCALL;
    }
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLEFAN) {
        return D3DERR_INVALIDCALL;
    }
    const VertexLayout layout = layoutOf(fvf_);
    if (!layout.valid || source.stride < layout.size || source.data == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (primitiveCount == 0) {
        return D3D_OK;
    }
    if (primitiveCount > kMaxPrimitiveCount) {
        return D3DERR_INVALIDCALL;
    }
    // Two triangles need 6 elements as a list and 4 as a fan, where each triangle after the first
    // adds one vertex.
    const std::size_t elementCount = type == D3DPT_TRIANGLELIST ? std::size_t(primitiveCount) * 3
                                                                : std::size_t(primitiveCount) + 2;

    // Every vertex a draw refers to must lie inside its storage; a draw that would read outside
    // draws nothing.
    const auto vertexIndex = [&](std::size_t element) -> long long {
        // The sum is formed in 64 bits, so a negative base cannot wrap round: index 3 with base -5
        // gives -2, which the check below refuses.
        const long long index =
            indices != nullptr ? indices[element] : static_cast<long long>(element);
        return index + baseVertexIndex;
    };
    for (std::size_t e = 0; e < elementCount; ++e) {
        const long long index = vertexIndex(e);
        if (index < 0 || static_cast<unsigned long long>(index) >= source.vertexCount) {
            return D3DERR_INVALIDCALL;
        }
    }

    // This must come before the loop below and the vertex work, as both read what it derives.
    if (pipelineDirty_) {
        rebuildPipeline();
    }
    for (unsigned s = 0; s < pipeline_.stageCount; ++s) {
        // Looked up for every draw; an empty stage gives null.
        pipeline_.stages[s].texture = textures_[s] != nullptr ? &textures_[s]->image() : nullptr;
    }

    // The flags are cleared for every draw, since state or vertex data may have changed since the
    // last; the cached vertices behind them need no clearing. The size is capped so that a small
    // draw from a huge buffer stays cheap: 100 listed triangles from a million vertices use 300 *
    // 4 + 65536 = 66,736 entries.
    vertexDone_.assign(std::min<std::size_t>(source.vertexCount, elementCount * 4 + 65536), 0);
    vertexCache_.resize(vertexDone_.size());
    // Vertices beyond the cache are worked out afresh, into the triangle's own slot.
    std::array<CachedVertex, 3> uncached;
    // Returns a reference that has to stay valid until the triangle is drawn. The cache is not
    // resized inside the loop, and `corner` gives each uncached vertex its own slot, so three of
    // them in one triangle do not overwrite each other.
    const auto fetch = [&](std::size_t element, int corner) -> const CachedVertex& {
        const auto index = static_cast<std::size_t>(vertexIndex(element));
        const std::byte* vertex = source.data + index * source.stride;
        if (index >= vertexDone_.size()) {
            cacheVertex(vertex, uncached[std::size_t(corner)]);
            return uncached[std::size_t(corner)];
        }
        if (!vertexDone_[index]) {
            cacheVertex(vertex, vertexCache_[index]);
            vertexDone_[index] = 1;
        }
        return vertexCache_[index];
    };

    for (UINT i = 0; i < primitiveCount; ++i) {
        // Triangle 2 takes elements 6, 7 and 8 of a list, but 0, 3 and 4 of a fan, whose triangles
        // all share element 0.
        const std::size_t first = type == D3DPT_TRIANGLELIST ? 3 * std::size_t(i) : 0;
        const std::size_t second = type == D3DPT_TRIANGLELIST ? first + 1 : std::size_t(i) + 1;
        drawCachedTriangle(fetch(first, 0), fetch(second, 1), fetch(second + 1, 2));
    }
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                UINT stride) {
    // The count is checked here as well as in drawTriangles because it is used in the sizes below.
    if (vertices == nullptr || primitiveCount > kMaxPrimitiveCount) {
        return D3DERR_INVALIDCALL;
    }
    VertexSource source;
    source.data = static_cast<const std::byte*>(vertices);
    source.stride = stride;
    // The length of the caller's memory is not known, so the count is simply what the draw will
    // read; the caller must supply that many vertices.
    source.vertexCount = type == D3DPT_TRIANGLELIST ? std::size_t(primitiveCount) * 3
                                                    : std::size_t(primitiveCount) + 2;
    const HRESULT result = drawTriangles(type, primitiveCount, source, nullptr, 0);
    // As in Direct3D 9, drawing from user memory unbinds stream 0.
    SetStreamSource(0, nullptr, 0, 0);
    return result;
}

// The caller's vertex range is ignored; drawTriangles checks every index against the vertices that
// really fit the buffer.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                     UINT /*minVertexIndex*/, UINT /*vertexCount*/, UINT startIndex,
                                     UINT primitiveCount) {
    if (streamSource_ == nullptr || indices_ == nullptr || streamStride_ == 0 ||
        primitiveCount > kMaxPrimitiveCount) {
        return D3DERR_INVALIDCALL;
    }
    const std::size_t elementCount = type == D3DPT_TRIANGLELIST ? std::size_t(primitiveCount) * 3
                                                                : std::size_t(primitiveCount) + 2;
    const std::size_t indexCount = indices_->storage().size() / sizeof(std::uint16_t);
    // Testing startIndex first keeps the unsigned subtraction from wrapping. With 10 indices and a
    // start of 8, two elements remain, too few for one triangle.
    if (startIndex > indexCount || elementCount > indexCount - startIndex) {
        return D3DERR_INVALIDCALL;
    }
    // The index buffer's bytes are copied out so that the indices are read aligned.
    std::vector<std::uint16_t> indexList(elementCount);
    std::memcpy(indexList.data(), indices_->storage().data() + startIndex * sizeof(std::uint16_t),
                elementCount * sizeof(std::uint16_t));

    const BufferStorage& vertices = streamSource_->storage();
    const VertexLayout layout = layoutOf(fvf_);
    VertexSource source;
    source.stride = streamStride_;
    if (streamOffset_ < vertices.size()) {
        source.data = vertices.data() + streamOffset_;
        const std::size_t available = vertices.size() - streamOffset_;
        // The last vertex needs only its own fields, not a full stride: 88 bytes with a stride of
        // 32 and a size of 24 hold (88 - 24) / 32 + 1 = 3 vertices, where 88 / 32 would give 2.
        // The size test also keeps the subtraction from wrapping.
        source.vertexCount = available >= layout.size && layout.valid
                                 ? (available - layout.size) / streamStride_ + 1
                                 : 0;
    }
    return drawTriangles(type, primitiveCount, source, indexList.data(), baseVertexIndex);
}

} // namespace platform::d3d9
