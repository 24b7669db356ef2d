// The sample scene: its shapes' geometry on small cases worked out by hand, the generated scene
// loaded through the engine's proxies and drawn from both its cameras, and its file names against
// the files content/CMakeLists.txt makes and packs.
#include "tools/content/scene/SampleScene.h"
#include "datafile/DataFile.h"
#include "engine/render/StaticMesh.h"
#include "engine/scene/SceneProxy.h"
#include "tests/support/HeadlessDevice.h"
#include "tools/content/scene/Shapes.h"
#include "tools/view/SceneShot.h"
#include "tools/view/SceneView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks the sample scene at three levels: the shape builders on inputs small enough to count by
// hand, the whole scene written to a temporary folder and then loaded and drawn by the engine, and
// the list of file names against the one the build passes in. SampleSceneTest writes the scene
// before each of its tests, and a test has to call readFromFolder before it loads anything,
// because the loader finds files through the shared data file settings. TearDown puts the saved
// settings back.
float length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Every triangle's corners share the normal's side: the normal points out of the face the
// triangle's centre sits on, as seen from `inside`.
void expectNormalsPointAwayFrom(const importer::MeshData& mesh, Vector3 inside) {
    const std::vector<std::uint16_t>& indices = mesh.submeshes.at(0).indices;
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        Vector3 centre;
        for (std::size_t k = 0; k < 3; ++k) {
            const Vector3& p = mesh.vertices[indices[i + k]].position;
            centre = {centre.x + p.x / 3, centre.y + p.y / 3, centre.z + p.z / 3};
        }
        // The first corner's normal stands for the whole triangle, which is enough where a face's
        // corners share one normal. A positive dot product with the line from the inside point to
        // the centre means that it points outwards; this holds for convex shapes around that
        // point.
        const Vector3& n = mesh.vertices[indices[i]].normal;
        const float outward =
            n.x * (centre.x - inside.x) + n.y * (centre.y - inside.y) + n.z * (centre.z - inside.z);
        EXPECT_GT(outward, 0.0f) << "triangle " << i / 3;
    }
}

TEST(SampleShapes, ExtrudedTextLeavesOutTheFacesBetweenBlocks) {
    // Two covered cells side by side, then an empty one: one bar of two blocks.
    pictures::TextMask mask;
    mask.width = 3;
    mask.height = 1;
    mask.coverage = {1.0f, 0.8f, 0.2f};
    const importer::MeshData mesh = scene_content::extrudedText(mask, 1, 0.5f, 0.2f, "m.xml");
    // Front and back of both, top and bottom of both, one left end, one right end: 10 quads.
    EXPECT_EQ(mesh.vertices.size(), 40u);
    // Each quad has 4 vertices of its own and 6 indices, so 10 quads give 40 and 60. Two complete
    // blocks would have 12 quads, and the two touching faces between them are the ones left out.
    ASSERT_EQ(mesh.submeshes.size(), 1u);
    EXPECT_EQ(mesh.submeshes[0].material, "m.xml");
    EXPECT_EQ(mesh.submeshes[0].indices.size(), 60u);
    // Three cells wide, centred: x from -0.75 to 0.25; one cell high, standing on y = 0.
    for (const MeshVertex& vertex : mesh.vertices) {
        // Three cells of 0.5 are 1.5 wide, hence -0.75 to 0.75 when centred; the empty third cell
        // takes away the part beyond 0.25. The empty cell thus counts for the centring although it
        // has no faces.
        EXPECT_GE(vertex.position.x, -0.75f);
        EXPECT_LE(vertex.position.x, 0.25f);
        EXPECT_TRUE(vertex.position.y == 0.0f || vertex.position.y == 0.5f);
        // The depth of 0.2 is centred on z = 0. Halving a float is exact, so comparing with 0.1f
        // by == works.
        EXPECT_TRUE(std::fabs(vertex.position.z) == 0.1f);
        EXPECT_FLOAT_EQ(length(vertex.normal), 1.0f);
    }
    // This point is the middle of the two filled cells, not of the whole mask.
    expectNormalsPointAwayFrom(mesh, {-0.25f, 0.25f, 0.0f});
}

TEST(SampleShapes, LatheAndSphereAndFloorHaveTheirShape) {
    const importer::MeshData sphere = scene_content::uvSphere(2.0f, 6, 8, "s.xml");
    // Six bands need 7 rings, and eight segments need 9 vertices a ring, since the first position
    // is repeated at the end to close the texture.
    EXPECT_EQ(sphere.vertices.size(), 7u * 9u);
    EXPECT_EQ(sphere.submeshes.at(0).indices.size(), 6u * 8u * 6u);
    for (const MeshVertex& vertex : sphere.vertices) {
        EXPECT_NEAR(length(vertex.position), 2.0f, 1e-5f);
        // On a sphere around the origin the normal is the position divided by the radius, so times
        // 2 it must give the position again.
        EXPECT_NEAR(vertex.normal.x * 2.0f, vertex.position.x, 1e-5f);
        EXPECT_NEAR(vertex.normal.y * 2.0f, vertex.position.y, 1e-5f);
    }

    // A cylinder of radius 1 from y = 0 to 2: normals straight out, u once round.
    const importer::MeshData cylinder = scene_content::lathe({{1.0f, 0.0f}, {1.0f, 2.0f}}, 4, "c");
    // Two profile points times 4 + 1 vertices round the axis; the fifth repeats the first position
    // with its own u.
    ASSERT_EQ(cylinder.vertices.size(), 2u * 5u);
    for (const MeshVertex& vertex : cylinder.vertices) {
        EXPECT_NEAR(vertex.normal.x, vertex.position.x, 1e-5f);
        EXPECT_NEAR(vertex.normal.y, 0.0f, 1e-6f);
        EXPECT_NEAR(vertex.normal.z, vertex.position.z, 1e-5f);
    }
    // Vertices run round one ring before the next profile point starts. Index 4 therefore closes
    // the lower ring at u = 1, and index 5 opens the upper ring at v = 1.
    EXPECT_FLOAT_EQ(cylinder.vertices[4].u, 1.0f);
    EXPECT_FLOAT_EQ(cylinder.vertices[5].v, 1.0f);

    // Two cells a side give 3 * 3 vertices and 4 quads; vertex 8 is the last corner, where u has
    // reached 4.
    const importer::MeshData floor = scene_content::floorGrid(3.0f, 2, 4.0f, "f");
    EXPECT_EQ(floor.vertices.size(), 9u);
    EXPECT_EQ(floor.submeshes.at(0).indices.size(), 2u * 2u * 6u);
    EXPECT_FLOAT_EQ(floor.vertices[8].position.x, 3.0f);
    EXPECT_FLOAT_EQ(floor.vertices[8].position.z, 3.0f);
    EXPECT_FLOAT_EQ(floor.vertices[8].u, 4.0f);
    for (const MeshVertex& vertex : floor.vertices) {
        EXPECT_EQ(vertex.position.y, 0.0f);
        EXPECT_EQ(vertex.normal.y, 1.0f);
    }
}

class SampleSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // folder name can be taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "sample-scene-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        pictures::Lettering lettering(GRUMBLEFERN_FONT_DIR);
        scene_content::writeSampleScene(folder.string(), lettering);
    }
    void TearDown() override {
        dataFileSettings() = saved;
        std::error_code ignored;
        // The error code overload reports a failed removal through its argument instead of
        // throwing out of TearDown.
        fs::remove_all(folder, ignored);
    }
    // Reads the scene's files from the folder, and from no archive.
    void readFromFolder() const { dataFileSettings() = {"", "", (folder / "%s").string()}; }

    // Copied when the fixture is built, before readFromFolder can replace the settings.
    DataFileSettings saved = dataFileSettings();
    fs::path folder;
};

TEST_F(SampleSceneTest, WritesExactlyItsFilesAndLoadsThroughTheProxies) {
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder)) {
        written.push_back(entry.path().filename().string());
    }
    std::vector<std::string> named(scene_content::kSampleSceneFiles.begin(),
                                   scene_content::kSampleSceneFiles.end());
    // directory_iterator gives entries in no particular order, so both lists are sorted; the
    // comparison then finds missing and extra files alike.
    std::sort(written.begin(), written.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(written, named);

    enginetest::HeadlessDevice device;
    readFromFolder();
    {
        // The inner block destroys the proxy, and what it holds, before the device declared above
        // it.
        engine::SceneProxy proxy;
        const engine::Scene* scene = proxy.get(scene_content::kSampleScene);
        ASSERT_NE(scene, nullptr);
        std::vector<std::string> objects;
        for (const engine::Object* object : scene->objects) {
            objects.push_back(object->name);
            ASSERT_NE(object->mesh, nullptr) << object->name;
            // Indices are 16 bits wide, so a mesh has to stay within their range.
            EXPECT_LT(object->mesh->vertices.size(), 65535u);
            ASSERT_EQ(object->mesh->submeshes.size(), 1u);
            EXPECT_NE(object->mesh->submeshes[0].material->texture, nullptr) << object->name;
        }
        EXPECT_EQ(objects, (std::vector<std::string>{"floor", "logo", "pedestal", "sphere"}));
        EXPECT_EQ(scene->lights.size(), 2u);
        ASSERT_EQ(scene->cameras.size(), 2u);
        for (const engine::Camera* camera : scene->cameras) {
            // The cast gives null for any other kind of camera, which the next check stops on
            // before target is read.
            const auto* lookAt = dynamic_cast<const engine::LookAtCamera*>(camera);
            ASSERT_NE(lookAt, nullptr);
            ASSERT_NE(lookAt->target, nullptr) << camera->name;
            EXPECT_EQ(lookAt->target->name, "focus");
        }
    }
}

TEST_F(SampleSceneTest, BothCamerasSeeTheLitSceneAndEachItsOwnView) {
    readFromFolder();
    std::vector<platform::d3d9::ColorBuffer> pictures;
    for (int camera : {0, 1}) {
        viewer::ViewerOptions options;
        options.camera = camera;
        pictures.push_back(viewer::renderShot(scene_content::kSampleScene, options));
    }
    for (const platform::d3d9::ColorBuffer& picture : pictures) {
        std::size_t drawn = 0;
        for (std::uint32_t pixel : picture.pixels) {
            // Setting the alpha bits first makes the comparison depend on the colour alone,
            // whatever alpha the picture carries.
            drawn += (pixel | 0xFF000000u) != viewer::kBackground ? 1 : 0;
        }
        // The floor fills the lower half and the objects stand above it.
        EXPECT_GT(drawn, picture.pixels.size() * 4 / 10);
    }
    // Equal pictures here would mean that the camera option has no effect.
    EXPECT_NE(pictures[0].pixels, pictures[1].pixels);
}

TEST(SampleSceneFiles, AreTheFilesTheBuildMakesAndPacks) {
    std::vector<std::string> built;
    // The build passes its file names as one comma-separated string.
    std::istringstream in(GRUMBLEFERN_BUILT_SCENE);
    for (std::string item; std::getline(in, item, ',');) {
        built.push_back(item);
    }
    // Nothing is sorted here, so the order has to agree as well, with the scene file itself first.
    EXPECT_EQ(built, std::vector<std::string>(scene_content::kSampleSceneFiles.begin(),
                                              scene_content::kSampleSceneFiles.end()));
    EXPECT_STREQ(scene_content::kSampleSceneFiles[0], scene_content::kSampleScene);
}

} // namespace
