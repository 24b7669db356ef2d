// The scene renderer on a real headless device: a scene file with a camera, a textured quad and a
// smaller untextured quad in front of it, loaded through the scene proxy and drawn. Expected
// pixels come from projecting world points with the camera's formulas written out here.
#include "engine/scene/SceneRenderer.h"

#include "engine/scene/SceneProxy.h"
#include "platform/d3d9/D3D9Readback.h"
#include "tests/engine/render/MeshFile.h"
#include "tests/engine/support/DataFolder.h"
#include "tests/support/HeadlessDevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr unsigned kSize = 64;
constexpr std::uint32_t kClearColor = 0xFF203040u;
constexpr float kEyeZ = -5.0f; // the camera at (0, 0, -5) looks at the origin

// Texels of the quad's 2×2 texture, as rows top to bottom.
constexpr std::uint32_t kTopLeft = 0xFFFF0000u;
constexpr std::uint32_t kTopRight = 0xFF00FF00u;
constexpr std::uint32_t kBottomLeft = 0xFF0000FFu;
constexpr std::uint32_t kBottomRight = 0xFFFFFF00u;

// A 2×2 24-bit BMP (rows stored bottom up).
std::string quadrantBmp() {
    std::string out = "BM";
    const auto u16 = [&](unsigned v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char((v >> 8) & 0xFF));
    };
    const auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const unsigned rowBytes = 8; // 2 pixels of 3 bytes, padded to 4
    u32(14 + 40 + 2 * rowBytes);
    u32(0);
    u32(14 + 40);
    u32(40);
    u32(2);
    u32(2);
    u16(1);
    u16(24);
    u32(0);
    u32(2 * rowBytes);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (std::uint32_t row : {kBottomLeft, kTopLeft}) {
        const std::uint32_t right = row == kBottomLeft ? kBottomRight : kTopRight;
        for (std::uint32_t pixel : {row, right}) {
            out.push_back(char(pixel & 0xFF));
            out.push_back(char((pixel >> 8) & 0xFF));
            out.push_back(char((pixel >> 16) & 0xFF));
        }
        out.append(2, '\0');
    }
    return out;
}

// A square of half-size s in the z = 0 plane; the loaded v runs from 0 at the top (y = s) to 1
// at the bottom, u from 0 at x = -s to 1 at x = s (the file stores 1 - v).
std::string squareMesh(float s, const std::string& material) {
    enginetest::MeshFile file;
    file.u32(4);
    file.vertex(-s, -s, 0, 0, 0)
        .vertex(s, -s, 0, 1, 0)
        .vertex(s, s, 0, 1, 1)
        .vertex(-s, s, 0, 0, 1);
    file.u32(1).submesh(material, {0, 1, 2, 0, 2, 3});
    return file.bytes;
}

// The pixel that shows the world point p, with the look-at camera's view (x mirrored: view
// x = -world x), a 60 degree field of view and the fixed 4:3 projection.
std::pair<unsigned, unsigned> pixelOf(float x, float y, float z) {
    const double h = 1.0 / std::tan(60.0 * 0.017453292 * 0.5);
    const double w = z - kEyeZ;
    const double ndcX = -x * (h / 1.3333334) / w;
    const double ndcY = y * h / w;
    return {unsigned(std::lround((ndcX + 1.0) * kSize / 2)),
            unsigned(std::lround((1.0 - ndcY) * kSize / 2))};
}

class SceneRendererTest : public ::testing::Test {
protected:
    SceneRendererTest() {
        data.write("quadrants.bmp", quadrantBmp());
        data.write("textured.xml",
                   R"(<material><texture file="quadrants.bmp"/><cull mode="none"/></material>)");
        data.write("plain.xml", R"(<material><cull mode="none"/></material>)");
        data.write("back.mesh", squareMesh(1.0f, "textured.xml"));
        data.write("front.mesh", squareMesh(0.25f, "plain.xml"));
        // The front square comes first, so only the depth test can keep it in front. Its pivot
        // moves it to x = 0.5 before its node turns it half way about y, which puts it at x = -0.5.
        data.write("scene.xml", R"(<scene>
  <object name="front" mesh="front.mesh">
    <position x="0" y="0" z="-1"/><rotation x="0" y="1" z="0" w="0"/>
    <pivot><position x="0.5" y="0" z="0"/></pivot>
  </object>
  <object name="back" mesh="back.mesh"/>
  <camera name="eye"><position x="0" y="0" z="-5"/></camera>
</scene>)");
    }

    platform::d3d9::ColorBuffer render() {
        engine::Scene* scene = proxy.get("scene.xml");
        IDirect3DDevice9* d = device.get();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
        // No lights here: the pixels show the textures and the vertex colour (white).
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->BeginScene();
        engine::drawScene(*scene, *scene->cameras.at(0));
        d->EndScene();
        return platform::d3d9::readColorBuffer(d);
    }

    enginetest::HeadlessDevice device{kSize, kSize};
    enginetest::DataFolder data;
    engine::SceneProxy proxy;
};

TEST_F(SceneRendererTest, TexturedQuadShowsItsTexelsWhereTheCameraProjectsThem) {
    const platform::d3d9::ColorBuffer picture = render();
    const struct {
        float x, y;
        std::uint32_t expected;
    } points[] = {
        {0.5f, 0.5f, kTopRight},     {-0.5f, 0.5f, kTopLeft},   {0.5f, -0.5f, kBottomRight},
        {-0.5f, -0.5f, kBottomLeft}, {0.0f, 1.5f, kClearColor}, {1.5f, 0.0f, kClearColor},
    };
    for (const auto& point : points) {
        const auto [px, py] = pixelOf(point.x, point.y, 0.0f);
        EXPECT_EQ(picture.at(px, py) & 0xFFFFFFu, point.expected & 0xFFFFFFu)
            << "world (" << point.x << ", " << point.y << ") at pixel " << px << ", " << py;
    }
}

TEST_F(SceneRendererTest, NearerObjectStaysInFrontAndPivotIsAppliedBeforeTheNodePose) {
    const platform::d3d9::ColorBuffer picture = render();
    const auto [frontX, frontY] = pixelOf(-0.5f, 0.0f, -1.0f);
    EXPECT_EQ(picture.at(frontX, frontY) & 0xFFFFFFu, 0xFFFFFFu);
    // The pose applied before the pivot would have put it at x = +0.5; the back quad shows there.
    const auto [otherX, otherY] = pixelOf(0.5f, 0.0f, -1.0f);
    EXPECT_NE(picture.at(otherX, otherY) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(SceneRendererTest, SceneLightsLightTheObjectsAsPointLightsPerVertex) {
    data.write("lit.xml", R"(<scene>
  <object name="lit" mesh="front.mesh"/>
  <light name="lamp"><position x="0" y="0" z="-3"/><diffuse r="0.5" g="0.25" b="0.125"/></light>
  <camera name="eye"><position x="0" y="0" z="-5"/></camera>
</scene>)");
    engine::Scene* scene = proxy.get("lit.xml");
    IDirect3DDevice9* d = device.get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    d->BeginScene();
    engine::drawScene(*scene, *scene->cameras.at(0));
    d->EndScene();
    const platform::d3d9::ColorBuffer picture = platform::d3d9::readColorBuffer(d);

    // Every corner of the square (half-size 0.25, normal towards the lamp) sees the lamp at the
    // same angle; the material is the default one (ambient 0.1, diffuse 1), the scene's ambient
    // 0.1 (26 as a byte), the light's ambient its default 0.05, no attenuation.
    const double lambert = 3.0 / std::sqrt(0.25 * 0.25 * 2 + 9.0);
    const double ambient = 0.1 * (26.0 / 255.0 + 0.05);
    const double lamp[3] = {0.5, 0.25, 0.125};
    const auto [px, py] = pixelOf(0.0f, 0.0f, 0.0f);
    const std::uint32_t got = picture.at(px, py);
    for (int c = 0; c < 3; ++c) {
        const long want = std::lround((ambient + lamp[c] * lambert) * 255.0);
        const long channel = long((got >> (16 - 8 * c)) & 0xFFu);
        EXPECT_NEAR(channel, want, 1) << "channel " << c;
    }
}

TEST_F(SceneRendererTest, ObjectWorldMatrixIsPivotTimesNodeWorld) {
    engine::Scene* scene = proxy.get("scene.xml");
    const engine::Object& front = *scene->objects.at(0);
    const Matrix world = engine::objectWorldMatrix(front);
    EXPECT_NEAR(world.getTranslation().x, -0.5f, 1e-6);
    EXPECT_NEAR(world.getTranslation().z, -1.0f, 1e-6);
}

} // namespace
