// Environment-mapped spheres: a tessellated unit sphere, turned and moved by the world matrix and
// seen through a view and a perspective projection, textured by coordinates the device generates
// from camera-space normals or reflection vectors and maps through the texture matrix
// (u = x / 2 + 1/2, v = y / 2 + 1/2). The texture is a gradient whose red channel is u and
// whose green channel is v, so each pixel tells the coordinate it got. The expected coordinates
// are found here by casting each pixel's ray at the sphere and reflecting it.
#include "DeviceFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace d3d9test {
namespace {

constexpr DWORD kSphereFvf = D3DFVF_XYZ | D3DFVF_NORMAL;
constexpr std::uint32_t kBackground = 0xFF000000u;
constexpr int kSlices = 64;
constexpr int kStacks = 32;
constexpr double kDistance = 4.0; // of the sphere's centre from the eye, along +z
constexpr double kScaleX = 2.0;   // projection scales: clip x = 2x / z, clip y = 2.5y / z
constexpr double kScaleY = 2.5;
constexpr unsigned kGradientSize = 256;

struct SphereVertex {
    float x, y, z;
    float nx, ny, nz;
};

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec unit(const Vec& v) {
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

// A unit sphere about the origin as a triangle list; each vertex's normal is its position.
std::vector<SphereVertex> sphere() {
    const auto point = [](int slice, int stack) {
        const double theta = std::numbers::pi * stack / kStacks;
        const double phi = 2.0 * std::numbers::pi * slice / kSlices;
        const float x = float(std::sin(theta) * std::cos(phi));
        const float y = float(std::cos(theta));
        const float z = float(std::sin(theta) * std::sin(phi));
        return SphereVertex{x, y, z, x, y, z};
    };
    std::vector<SphereVertex> triangles;
    for (int stack = 0; stack < kStacks; ++stack) {
        for (int slice = 0; slice < kSlices; ++slice) {
            const SphereVertex a = point(slice, stack), b = point(slice + 1, stack);
            const SphereVertex c = point(slice, stack + 1), d = point(slice + 1, stack + 1);
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
        }
    }
    return triangles;
}

// Turns about x by 0.4 and about y by 1.1, then moves by (0.5, -0.3, 1): the view below brings
// the centre to (0, 0, kDistance) in camera space. A sphere looks the same turned, so only
// normals carried wrongly into camera space would show.
D3DMATRIX world() {
    const double a = 0.4, b = 1.1;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    D3DMATRIX m{};
    // Rows of Rx(a) · Ry(b) for row vectors.
    const double r[3][3] = {{cb, 0, -sb}, {sa * sb, ca, sa * cb}, {ca * sb, -sa, ca * cb}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m.m[i][j] = float(r[i][j]);
        }
    }
    m.m[3][0] = 0.5f;
    m.m[3][1] = -0.3f;
    m.m[3][2] = 1.0f;
    m.m[3][3] = 1.0f;
    return m;
}

D3DMATRIX view() {
    D3DMATRIX m = identity();
    m.m[3][0] = -0.5f;
    m.m[3][1] = 0.3f;
    m.m[3][2] = float(kDistance - 1.0);
    return m;
}

D3DMATRIX projection() {
    D3DMATRIX m{};
    m.m[0][0] = float(kScaleX);
    m.m[1][1] = float(kScaleY);
    m.m[2][2] = 1.0f;
    m.m[2][3] = 1.0f;
    m.m[3][2] = -1.0f; // z from 1 to infinity
    return m;
}

// The environment map matrix: a generated (x, y, z, 1) becomes (x / 2 + 1/2, y / 2 + 1/2).
D3DMATRIX envMapMatrix() {
    D3DMATRIX m{};
    m.m[0][0] = 0.5f;
    m.m[1][1] = 0.5f;
    m.m[2][2] = 1.0f;
    m.m[3][0] = 0.5f;
    m.m[3][1] = 0.5f;
    m.m[3][3] = 1.0f;
    return m;
}

struct Hit {
    Vec normal;  // camera space
    Vec toEye;   // unit, from the surface point to the eye
    bool inside; // the ray meets the sphere
};

// The first point where pixel (px, py)'s ray meets the sphere of radius 1 at (0, 0, kDistance).
Hit castRay(unsigned px, unsigned py) {
    const Vec direction =
        unit({(px / (kWidth / 2.0) - 1.0) / kScaleX, (1.0 - py / (kHeight / 2.0)) / kScaleY, 1.0});
    const Vec centre = {0.0, 0.0, kDistance};
    const double b = dot(direction, centre);
    const double discriminant = b * b - (dot(centre, centre) - 1.0);
    if (discriminant <= 0.0) {
        return {{}, {}, false};
    }
    const double t = b - std::sqrt(discriminant);
    const Vec point = {direction[0] * t, direction[1] * t, direction[2] * t};
    return {unit({point[0] - centre[0], point[1] - centre[1], point[2] - centre[2]}),
            {-direction[0], -direction[1], -direction[2]},
            true};
}

// The gradient's bilinear sample at coordinate c along one axis: texel i holds i and its centre
// lies at (i + 1/2) / size; clamped at both ends.
double gradientAt(double c) {
    return std::fmin(255.0, std::fmax(0.0, c * kGradientSize - 0.5));
}

class EnvironmentMapTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        IDirect3DTexture9* gradient =
            makeTexture(kGradientSize, kGradientSize, [](unsigned x, unsigned y, DWORD) {
                return 0xFF000040u | x << 16 | y << 8;
            });
        device->SetTexture(0, gradient);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        const D3DMATRIX envMap = envMapMatrix();
        device->SetTransform(D3DTS_TEXTURE0, &envMap);
        const D3DMATRIX w = world(), v = view(), p = projection();
        device->SetTransform(D3DTS_WORLD, &w);
        device->SetTransform(D3DTS_VIEW, &v);
        device->SetTransform(D3DTS_PROJECTION, &p);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); // the depth test hides the back
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        device->SetFVF(kSphereFvf);
    }

    void TearDown() override {
        if (device != nullptr) {
            device->SetTexture(0, nullptr);
        }
        DeviceTest::TearDown();
    }

    void drawSphere(DWORD texCoordIndex) {
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, texCoordIndex);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        const std::vector<SphereVertex> triangles = sphere();
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(triangles.size() / 3),
                                          triangles.data(), sizeof(SphereVertex)),
                  D3D_OK);
        device->EndScene();
    }

    // Compares the red and green of every 7th pixel with the gradient at the expected (u, v),
    // where the surface faces the eye more than `minFacing`; outside the sphere the background
    // must remain. `generated` gives the camera-space vector that the device maps.
    template <class Generated>
    void expectCoordinates(double minFacing, int tolerance, Generated generated) {
        const platform::d3d9::ColorBuffer frame = platform::d3d9::readColorBuffer(device);
        int checked = 0;
        int worst = 0;
        for (unsigned y = 3; y < kHeight; y += 7) {
            for (unsigned x = 3; x < kWidth; x += 7) {
                const Hit hit = castRay(x, y);
                const std::uint32_t found = frame.at(x, y);
                if (!hit.inside) {
                    // Tessellation shrinks the sphere slightly: only clear misses must be empty.
                    if (castRay(x + 4, y).inside || castRay(x - 4, y).inside ||
                        castRay(x, y + 4).inside || castRay(x, y - 4).inside) {
                        continue;
                    }
                    ASSERT_EQ(hex(found), hex(kBackground)) << "at (" << x << ", " << y << ")";
                    continue;
                }
                if (dot(hit.normal, hit.toEye) < minFacing) {
                    continue;
                }
                const Vec g = generated(hit);
                const double red = gradientAt(g[0] * 0.5 + 0.5);
                const double green = gradientAt(g[1] * 0.5 + 0.5);
                const int error = int(std::ceil(std::fmax(std::fabs(channel(found, 16) - red),
                                                          std::fabs(channel(found, 8) - green))));
                ASSERT_LE(error, tolerance) << "at (" << x << ", " << y << "): found " << hex(found)
                                            << ", expected red " << red << " and green " << green;
                EXPECT_EQ(channel(found, 0), 0x40);
                worst = std::max(worst, error);
                ++checked;
            }
        }
        EXPECT_GT(checked, 500) << "too few pixels on the sphere";
        std::printf("%d pixels checked, worst difference %d\n", checked, worst);
    }
};

// R = 2 (E · N) N - E, E the unit vector from the surface towards the eye. Between vertices the
// device interpolates R linearly; 64 × 32 facets keep that within a few levels of the gradient
// where the surface faces the eye.
TEST_F(EnvironmentMapTest, ReflectionVectorMapsTheReflectedRay) {
    drawSphere(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    expectCoordinates(0.5, 4, [](const Hit& hit) {
        const double en = 2.0 * dot(hit.toEye, hit.normal);
        return Vec{en * hit.normal[0] - hit.toEye[0], en * hit.normal[1] - hit.toEye[1],
                   en * hit.normal[2] - hit.toEye[2]};
    });
}

// The camera-space normal: the classic sphere map, a disc of the texture spread over the sphere.
TEST_F(EnvironmentMapTest, CameraSpaceNormalMapsTheNormal) {
    drawSphere(D3DTSS_TCI_CAMERASPACENORMAL);
    expectCoordinates(0.2, 3, [](const Hit& hit) { return hit.normal; });
}

} // namespace
} // namespace d3d9test
