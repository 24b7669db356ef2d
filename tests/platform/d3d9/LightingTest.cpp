// Fixed-function lighting: a rotated cube lit by a directional light and a quad lit by a point
// light, drawn with identity view and projection so that clip space is world space. Expected
// colours are computed here in double precision from Direct3D 9's lighting equations.
#include "tests/platform/d3d9/DeviceFixture.h"

#include <array>
#include <cmath>

namespace {

using d3d9test::hex;
using d3d9test::near;
using Vec = std::array<double, 3>;

// Draws lit triangles from position and normal alone, then compares one pixel per visible face
// with a colour worked out by the free helpers and expected(). setMaterial and the material
// constants describe the same surface twice, once for the device and once for the expected value,
// so they must change together. The drawing tests set the material and a light before draw(),
// which clears the target and wraps its own scene, then find their pixel through pixelOf and allow
// one level of rounding difference.
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

// Its six floats go to the device as raw bytes with sizeof(LitVertex) as the stride, so the order
// must stay position then normal, as kLitFvf declares.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};

double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector would divide by zero; the one caller passes a light direction of length about
// 1.27.
Vec unit(const Vec& v) {
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Rotation about x by a, then about y by b, as a row-vector matrix (p' = p · R).
std::array<Vec, 3> rotation(double a, double b) {
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const std::array<Vec, 3> rx = {Vec{1, 0, 0}, Vec{0, ca, sa}, Vec{0, -sa, ca}};
    const std::array<Vec, 3> ry = {Vec{cb, 0, -sb}, Vec{0, 1, 0}, Vec{sb, 0, cb}};
    std::array<Vec, 3> r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // This is rx · ry, and with row vectors the left factor acts first: a = 90°, b = 0
            // turns +y into +z.
            r[i][j] = rx[i][0] * ry[0][j] + rx[i][1] * ry[1][j] + rx[i][2] * ry[2][j];
        }
    }
    return r;
}

// Serves points and normals alike: a pure rotation keeps lengths and angles, so normals need no
// separate matrix and stay unit length.
Vec turn(const Vec& p, const std::array<Vec, 3>& r) {
    return {p[0] * r[0][0] + p[1] * r[1][0] + p[2] * r[2][0],
            p[0] * r[0][1] + p[1] * r[1][1] + p[2] * r[2][1],
            p[0] * r[0][2] + p[1] * r[1][2] + p[2] * r[2][2]};
}

D3DCOLOR packed(const Vec& rgb) {
    const auto byte = [](double v) {
        // Clamping comes before scaling, so a sum above 1 saturates at 255 instead of spilling
        // into the next channel's byte.
        return DWORD(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255.0));
    };
    return 0xFF000000u | byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2]);
}

// The screen pixel of a clip-space point (identity view and projection).
std::pair<unsigned, unsigned> pixelOf(const Vec& p) {
    // Clip y points up and pixel rows count down, hence the 1 - y; the point (0, 0) lands on the
    // centre of the target.
    return {unsigned(std::lround((p[0] + 1.0) * d3d9test::kWidth / 2)),
            unsigned(std::lround((1.0 - p[1]) * d3d9test::kHeight / 2))};
}

const Vec kDiffuse = {0.8, 0.6, 0.4};
const Vec kAmbient = {0.5, 0.25, 0.25};
const Vec kEmissive = {0.05, 0.0, 0.1};
// The 32 is the 0x20 in each channel of the D3DRS_AMBIENT value that setMaterial sets.
constexpr double kGlobalAmbient = 32.0 / 255.0;

class LightingTest : public d3d9test::DeviceTest {
protected:
    void setMaterial() {
        D3DMATERIAL9 material{};
        material.Diffuse = {float(kDiffuse[0]), float(kDiffuse[1]), float(kDiffuse[2]), 1.0f};
        material.Ambient = {float(kAmbient[0]), float(kAmbient[1]), float(kAmbient[2]), 1.0f};
        material.Emissive = {float(kEmissive[0]), float(kEmissive[1]), float(kEmissive[2]), 0.0f};
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_AMBIENT, 0xFF202020u);
        // Opposite cube faces get opposite windings from the same corner order, so culling has to
        // be off; the depth buffer hides the far ones.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetFVF(kLitFvf);
    }

    // emissive + ambient × (global + light ambient) + diffuse × light diffuse × share
    static Vec expected(double lightAmbient, double diffuseShare) {
        Vec color{};
        for (int c = 0; c < 3; ++c) {
            // With the cube's light ambient of 0.1 and a share of 0, red is 0.05 + 0.5 × (0.125 +
            // 0.1) ≈ 0.163.
            color[c] = kEmissive[c] + kAmbient[c] * (kGlobalAmbient + lightAmbient) +
                       kDiffuse[c] * diffuseShare;
        }
        return color;
    }

    void draw(const std::vector<LitVertex>& triangles) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(triangles.size() / 3),
                                          triangles.data(), sizeof(LitVertex)),
                  D3D_OK);
        device->EndScene();
    }
};

TEST_F(LightingTest, CubeFacesTakeTheDirectionalLightByTheirNormals) {
    setMaterial();
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Ambient = {0.1f, 0.1f, 0.1f, 1.0f};
    // The direction is not of unit length, so the device has to normalise it, as toLight does
    // below.
    const Vec direction = {0.5, -0.6, 1.0};
    light.Direction = {float(direction[0]), float(direction[1]), float(direction[2])};
    ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);

    const auto r = rotation(0.5, 0.7);
    const Vec centre = {0.0, 0.0, 0.5};
    constexpr double kHalf = 0.3;
    std::vector<LitVertex> triangles;
    std::vector<Vec> faceCentres;
    std::vector<Vec> faceNormals;
    for (int axis = 0; axis < 3; ++axis) {
        for (double sign : {-1.0, 1.0}) {
            Vec n{};
            n[axis] = sign;
            Vec s{}, t{};
            s[(axis + 1) % 3] = 1.0;
            t[(axis + 2) % 3] = 1.0;
            Vec corners[4];
            const double st[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            // n, s and t are the face's normal and its two in-plane axes. For axis 2 and sign -1,
            // corner 0 is 0.3 · (-1, -1, -1), and the corners then go round the square, so that
            // 0-1-2 and 0-2-3 cover it.
            for (int k = 0; k < 4; ++k) {
                Vec local{};
                for (int c = 0; c < 3; ++c) {
                    local[c] = kHalf * (n[c] + st[k][0] * s[c] + st[k][1] * t[c]);
                }
                const Vec turned = turn(local, r);
                corners[k] = {turned[0] + centre[0], turned[1] + centre[1], turned[2] + centre[2]};
            }
            const Vec normal = turn(n, r);
            for (int k : {0, 1, 2, 0, 2, 3}) {
                triangles.push_back({float(corners[k][0]), float(corners[k][1]),
                                     float(corners[k][2]), float(normal[0]), float(normal[1]),
                                     float(normal[2])});
            }
            const Vec faceCentre = turn({kHalf * n[0], kHalf * n[1], kHalf * n[2]}, r);
            faceCentres.push_back(
                {faceCentre[0] + centre[0], faceCentre[1] + centre[1], faceCentre[2] + centre[2]});
            faceNormals.push_back(normal);
        }
    }
    draw(triangles);

    const Vec toLight = unit({-direction[0], -direction[1], -direction[2]});
    int facesSeen = 0;
    for (std::size_t f = 0; f < faceNormals.size(); ++f) {
        if (faceNormals[f][2] >= 0.0) {
            continue; // faces away from the viewer, who looks along +z
        }
        ++facesSeen;
        const double share = std::fmax(0.0, dot(faceNormals[f], toLight));
        const D3DCOLOR want = packed(expected(0.1, share));
        const auto [x, y] = pixelOf(faceCentres[f]);
        EXPECT_TRUE(near(pixel(x, y), want, 1))
            << "face " << f << ": " << hex(pixel(x, y)) << " instead of " << hex(want);
    }
    // The view is parallel along z, so one face of each opposite pair looks at the viewer unless
    // the pair is edge-on; here the turned axes have z parts of about -0.64, 0.37 and 0.67.
    EXPECT_EQ(facesSeen, 3);
}

struct PointCase {
    const char* name;
    float range;
    float attenuation[3];
    bool enabled;
};

TEST_F(LightingTest, PointLightFallsOffWithDistanceAndStopsAtItsRange) {
    // A square facing the viewer at z = 0.5, corners 0.5 off the axis; the light at the origin.
    // Every corner lies at the same distance, so the Gouraud colour is the same everywhere.
    const std::vector<LitVertex> square = {
        {-0.5f, -0.5f, 0.5f, 0, 0, -1}, {0.5f, -0.5f, 0.5f, 0, 0, -1},
        {0.5f, 0.5f, 0.5f, 0, 0, -1},   {-0.5f, -0.5f, 0.5f, 0, 0, -1},
        {0.5f, 0.5f, 0.5f, 0, 0, -1},   {-0.5f, 0.5f, 0.5f, 0, 0, -1},
    };
    const PointCase cases[] = {
        {"inverse square", 10.0f, {0.0f, 0.0f, 1.0f}, true},
        {"linear and constant", 10.0f, {0.5f, 1.0f, 0.0f}, true},
        {"out of range", 0.8f, {0.0f, 0.0f, 1.0f}, true},
        {"disabled", 10.0f, {1.0f, 0.0f, 0.0f}, false},
    };
    // The corners are lit, not the pixels: each is sqrt(3 · 0.5²) ≈ 0.866 from the light, though
    // the middle of the square is only 0.5 away. This is why a range of 0.8 leaves the whole
    // square unlit.
    const double distance = std::sqrt(0.75);
    const double lambert = 0.5 / distance;
    for (const PointCase& test : cases) {
        SCOPED_TRACE(test.name);
        setMaterial();
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {0.9f, 0.9f, 0.9f, 1.0f};
        light.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
        light.Range = test.range;
        light.Attenuation0 = test.attenuation[0];
        light.Attenuation1 = test.attenuation[1];
        light.Attenuation2 = test.attenuation[2];
        ASSERT_EQ(device->SetLight(3, &light), D3D_OK);
        ASSERT_EQ(device->LightEnable(3, test.enabled), D3D_OK);
        draw(square);

        // Out of range or disabled, the light loses its ambient part too, leaving the emissive and
        // global ambient terms.
        const bool reaches = test.enabled && distance <= test.range;
        // For the inverse square case this is 1 / 0.75 ≈ 1.33, so attenuation can brighten as well
        // as dim.
        const double attenuation = 1.0 / (test.attenuation[0] + test.attenuation[1] * distance +
                                          test.attenuation[2] * distance * distance);
        const D3DCOLOR want = reaches
                                  ? packed(expected(0.2 * attenuation, 0.9 * attenuation * lambert))
                                  : packed(expected(0.0, 0.0));
        const auto [x, y] = pixelOf({0.0, 0.0, 0.5});
        EXPECT_TRUE(near(pixel(x, y), want, 1)) << hex(pixel(x, y)) << " instead of " << hex(want);
    }
}

TEST_F(LightingTest, LightCallsCheckTheirArgumentsAndKeepTheLight) {
    D3DLIGHT9 light{};
    light.Type = static_cast<D3DLIGHTTYPE>(7);
    EXPECT_EQ(device->SetLight(0, &light), D3DERR_INVALIDCALL);
    light.Type = D3DLIGHT_POINT;
    light.Range = -1.0f;
    EXPECT_EQ(device->SetLight(0, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetLight(0, nullptr), D3DERR_INVALIDCALL);
    // The three refused SetLight calls must not have created light 0.
    D3DLIGHT9 read{};
    EXPECT_EQ(device->GetLight(0, &read), D3DERR_INVALIDCALL); // never set

    // Enabling an unset light gives Direct3D's default: white, directional, along +z.
    EXPECT_EQ(device->LightEnable(5, TRUE), D3D_OK);
    ASSERT_EQ(device->GetLight(5, &read), D3D_OK);
    EXPECT_EQ(read.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(read.Diffuse.r, 1.0f);
    EXPECT_EQ(read.Direction.z, 1.0f);
}

} // namespace
