// grumblefern-import's conversion, checked by loading its output back through the engine's
// proxies (scene, mesh, material and texture) on a headless device, and its refusals.
#include "tests/support/HeadlessDevice.h"
#include "tests/tools/import/GltfFile.h"
#include "tools/import/GltfImporter.h"

#include "datafile/DataFile.h"
#include "engine/scene/SceneProxy.h"
#include "engine/scene/SceneRenderer.h"
#include "platform/d3d9/D3D9Readback.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using importtest::GltfFile;
using importtest::quadFile;

// Runs a small glTF through the importer and compares what the engine loads back with what the
// test put in. Each import writes the GltfFile under "in", converts it into "out", and a
// SceneProxy then opens the resulting scene file by name. That lookup goes through the global
// dataFileSettings(), which the fixture points at "out" for the length of a test and restores
// afterwards. Refusal tests take the other path: the importer throws its message as a std::string,
// and "out" must not have come into being.
class ImportTest : public ::testing::Test {
protected:
    // The settings are copied before the body changes them. The folders are made before that
    // change too, because a constructor that throws never runs its destructor, and the global
    // settings would then stay altered.
    ImportTest() : saved(dataFileSettings()) {
        std::string pattern = (fs::temp_directory_path() / "import-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer; afterwards pattern holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        folder = pattern;
        // Only "in" is created. "out" is left to the importer, which is what lets outputExists()
        // tell whether anything was written.
        fs::create_directories(folder / "in");
        // The archive name points at a file that the fixture never creates, and the loose-file
        // pattern leads to the folder the importer writes.
        dataFileSettings().archiveName = (folder / "no-such-archive.rar").string();
        dataFileSettings().archivePassword = "";
        dataFileSettings().looseFilePattern = (folder / "out" / "%s").string();
    }
    ~ImportTest() override {
        dataFileSettings() = saved;
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the test program.
        fs::remove_all(folder, ignored);
    }

public:
    // Public, like device, because centreSeenFrom is a free function and can't reach the protected
    // import().
    importer::ImportResult importFile(const GltfFile& file) { return import(file); }
    enginetest::HeadlessDevice device;

protected:
    importer::ImportResult import(const GltfFile& file) {
        file.write(folder / "in" / "model.gltf");
        return importer::importGltf(folder / "in" / "model.gltf", folder / "out");
    }

    // Returns the importer's message. Only a std::string counts as a refusal: any other exception
    // escapes and fails the test. An import that succeeds gives "(accepted)", which contains none
    // of the expected texts and so shows up in the failure output.
    std::string refusal(const GltfFile& file) {
        try {
            import(file);
        } catch (const std::string& message) {
            return message;
        }
        return "(accepted)";
    }

    bool outputExists() const { return fs::exists(folder / "out"); }

    // A 2×2 PNG (or BMP) beside the input: red, green / blue, white.
    void writeTexture(const std::string& name, bool bmp = false) const {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_ARGB8888);
        auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
        // pitch counts bytes and may include padding, so the second row starts pitch / 4 texels
        // on, not necessarily at texel 2.
        const int pitch = surface->pitch / 4;
        pixels[0] = 0xFFFF0000u;
        pixels[1] = 0xFF00FF00u;
        pixels[pitch] = 0xFF0000FFu;
        pixels[pitch + 1] = 0xFFFFFFFFu;
        const std::string path = (folder / "in" / name).string();
        if (bmp) {
            SDL_SaveBMP(surface, path.c_str());
        } else {
            IMG_SavePNG(surface, path.c_str());
        }
        SDL_FreeSurface(surface);
    }

    fs::path folder;
    DataFileSettings saved;
};

// The point p turned by the glTF quaternion q (x, y, z, w), the usual active rotation.
std::array<float, 3> rotate(const std::array<double, 4>& q, const std::array<double, 3>& p) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // The rotation matrix of a unit quaternion, for column vectors; q isn't normalised here. For q
    // = (0, 0, h, h) with h² = 0.5 the first two rows become (0, -1, 0) and (1, 0, 0), so the
    // point (1, 0, 0) turns to (0, 1, 0).
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = float(r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2]);
    }
    return out;
}

// Multiplies p as a row vector with w = 1, so the translation is read from elements 12 to 14. The
// glTF side, in rotate(), uses column vectors; the tests compare resulting points and never the
// matrices. The fourth column is ignored, which is right for affine matrices only.
std::array<float, 3> transformPoint(const Matrix& m, const std::array<float, 3>& p) {
    std::array<float, 3> out{};
    for (int j = 0; j < 3; ++j) {
        out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    }
    return out;
}

TEST_F(ImportTest, QuadComesBackThroughTheProxiesWithItsVerticesIndicesMaterialAndTexture) {
    writeTexture("bricks.png");
    GltfFile file = quadFile();
    file.material = R"({"name": "skin", "doubleSided": true, "emissiveFactor": [0.25, 0, 0],
        "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1.0, 0.75],
        "baseColorTexture": {"index": 0}}})";
    file.images = R"(, "images": [{"uri": "bricks.png"}], "textures": [{"source": 0}])";
    const importer::ImportResult result = import(file);

    engine::SceneProxy proxy;
    engine::Scene* scene = proxy.get(result.sceneFile);
    ASSERT_EQ(scene->objects.size(), 1u);
    const engine::Object* object = scene->objects[0];
    EXPECT_EQ(object->name, "shape");
    ASSERT_NE(object->mesh, nullptr);
    const std::vector<MeshVertex>& vertices = object->mesh->vertices;
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(vertices.size(), file.vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const importtest::GltfVertex& source = file.vertices[i];
        EXPECT_EQ(vertices[i].position.x, source.position[0]) << i;
        EXPECT_EQ(vertices[i].position.y, source.position[1]) << i;
        EXPECT_EQ(vertices[i].position.z, source.position[2]) << i;
        EXPECT_EQ(vertices[i].normal.z, source.normal[2]) << i;
        EXPECT_EQ(vertices[i].u, source.uv[0]) << i;
        // The flip is undone on loading, and 1 - (1 - v) can round, hence a tolerance where the
        // other values must match exactly.
        EXPECT_NEAR(vertices[i].v, source.uv[1], 1e-7) << i; // stored as 1 - v
    }
    ASSERT_EQ(object->mesh->submeshes.size(), 1u);
    const Submesh& submesh = object->mesh->submeshes[0];
    // The loaded indices are 16-bit; copying them into a 32-bit vector lets them be compared with
    // the source list in one step, order included.
    EXPECT_EQ(std::vector<std::uint32_t>(submesh.indices.begin(), submesh.indices.end()),
              file.indices);
    const engine::Material* material = submesh.material;
    EXPECT_EQ(material->diffuse.r, 0.5f);
    EXPECT_EQ(material->diffuse.g, 0.25f);
    EXPECT_EQ(material->diffuse.b, 1.0f);
    EXPECT_EQ(material->diffuse.a, 0.75f);
    EXPECT_EQ(material->emissive.r, 0.25f);
    // glTF's emissiveFactor has three components, so the alpha has no source value and is expected
    // to be 0.
    EXPECT_EQ(material->emissive.a, 0.0f);
    EXPECT_EQ(material->cullMode, DWORD(D3DCULL_NONE)); // double-sided
    ASSERT_NE(material->texture, nullptr);
    D3DSURFACE_DESC description{};
    material->texture->d3dTexture->GetLevelDesc(0, &description);
    EXPECT_EQ(description.Width, 2u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(material->texture->d3dTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const auto* texels = static_cast<const std::uint32_t*>(locked.pBits);
    // The mask drops alpha, and only the top row is read here; expectTheTestTexels compares both
    // rows with alpha.
    EXPECT_EQ(texels[0] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(texels[1] & 0xFFFFFFu, 0x00FF00u);
    material->texture->d3dTexture->UnlockRect(0);
}

// The texture of the quad's material holds writeTexture's four texels.
void expectTheTestTexels(const importer::ImportResult& result) {
    engine::SceneProxy proxy;
    const engine::Material* material =
        proxy.get(result.sceneFile)->objects[0]->mesh->submeshes[0].material;
    ASSERT_NE(material->texture, nullptr);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(material->texture->d3dTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Pitch is in bytes, so the step to row y is made on a char pointer before the cast to texels.
    const auto row = [&](int y) {
        return reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(locked.pBits) +
                                                      y * locked.Pitch);
    };
    EXPECT_EQ(row(0)[0], 0xFFFF0000u);
    EXPECT_EQ(row(0)[1], 0xFF00FF00u);
    EXPECT_EQ(row(1)[0], 0xFF0000FFu);
    EXPECT_EQ(row(1)[1], 0xFFFFFFFFu);
    material->texture->d3dTexture->UnlockRect(0);
}

// An image in another format the engine reads is decoded as the engine decodes it and written as
// PNG with the same texels.
TEST_F(ImportTest, OtherImageFormatsAreWrittenAsPngWithTheirTexels) {
    writeTexture("bricks.bmp", true);
    GltfFile file = quadFile();
    file.material = R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})";
    file.images = R"(, "images": [{"uri": "bricks.bmp"}], "textures": [{"source": 0}])";
    const importer::ImportResult result = import(file);
    // The output keeps the image's base name and takes the extension of the format written.
    EXPECT_TRUE(fs::exists(folder / "out" / "bricks.png"));
    expectTheTestTexels(result);
}

// An image stored in a buffer view, as in every .glb file, is read from that view.
TEST_F(ImportTest, AnImageInABufferViewIsReadFromTheView) {
    writeTexture("bricks.png");
    std::ifstream png(folder / "in" / "bricks.png", std::ios::binary);
    GltfFile file = quadFile();
    // The PNG's bytes follow the indices in shape.bin. For the quad they start at 4 * 32 + 6 * 2 =
    // 140, which binTailOffset() works out from the vertices and indices, so those must be final
    // before it is called.
    file.binTail.assign(std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>());
    file.extraBufferViews = R"(, {"buffer": 0, "byteOffset": )" +
                            std::to_string(file.binTailOffset()) + R"(, "byteLength": )" +
                            std::to_string(file.binTail.size()) + "}";
    file.material = R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})";
    // Views 0 to 3 hold the positions, normals, texture coordinates and indices, which makes the
    // added one number 4.
    file.images = R"(, "images": [{"bufferView": 4, "mimeType": "image/png"}],
        "textures": [{"source": 0}])";
    // With the file gone from the input folder, the texels can only come from the buffer view.
    fs::remove(folder / "in" / "bricks.png");
    expectTheTestTexels(import(file));
}

TEST_F(ImportTest, SingleSidedMaterialsCullClockwiseSoThatGltfFrontFacesStay) {
    const importer::ImportResult result = import(quadFile());
    engine::SceneProxy proxy;
    const engine::Material* material =
        proxy.get(result.sceneFile)->objects[0]->mesh->submeshes[0].material;
    // glTF winds front faces counterclockwise, so the clockwise ones are the backs. Direct3D 9's
    // default, D3DCULL_CCW, would remove the fronts instead; the drawing test further down
    // confirms the choice on real pixels.
    EXPECT_EQ(material->cullMode, DWORD(D3DCULL_CW));
    EXPECT_EQ(material->texture, nullptr);
}

TEST_F(ImportTest, NodeTreeAndPosesGiveTheWorldPositionsGltfDefines) {
    GltfFile file = quadFile();
    // A parent turned 90 degrees about z and moved, with the mesh node scaled and moved below it.
    const double h = std::sqrt(0.5);
    // The quaternion holds sin 45° and cos 45°, which is a 90 degree turn. std::to_string writes
    // only six decimals (0.707107), so the positions compared below need their 1e-5 tolerance.
    file.nodes = R"([{"name": "arm", "translation": [10, 0, 0], "rotation": [0, 0, )" +
                 std::to_string(h) + ", " + std::to_string(h) + R"(], "children": [1]},
        {"name": "shape", "mesh": 0, "translation": [1, 2, 3], "scale": [2, 2, 2]},
        {"name": "arm"}])";
    file.sceneNodes = "[0, 2]";
    const importer::ImportResult result = import(file);

    engine::SceneProxy proxy;
    engine::Scene* scene = proxy.get(result.sceneFile);
    ASSERT_EQ(scene->objects.size(), 1u);
    // Nodes without a mesh become dummies: the parent arm and the second, empty arm. Only "shape"
    // becomes an object.
    ASSERT_EQ(scene->dummies.size(), 2u);
    const engine::Object* shape = scene->objects[0];
    EXPECT_EQ(shape->parent, scene->dummies[0]);
    EXPECT_EQ(scene->dummies[0]->name, "arm");
    EXPECT_EQ(scene->dummies[1]->name, "arm_2"); // names stay unique for camera targets

    // glTF: world = parent (T R) · child (T S), column vectors.
    const std::array<double, 4> q = {0, 0, h, h};
    for (const importtest::GltfVertex& v : file.vertices) {
        // The child's scale and translation come first, then the parent's turn, then its move. The
        // corner (-1, -1, 0) becomes (-1, 0, 3) in the parent, (0, -1, 3) after the turn and (10,
        // -1, 3) in the world.
        const std::array<double, 3> local = {v.position[0] * 2 + 1, v.position[1] * 2 + 2,
                                             v.position[2] * 2 + 3};
        std::array<float, 3> expected = rotate(q, local);
        expected[0] += 10.0f;
        const std::array<float, 3> actual = transformPoint(shape->getWorldMatrix(), v.position);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(actual[k], expected[k], 1e-5) << k;
        }
    }
}

// A glTF with `lightNode` among its nodes and one point light of colour (1, 0.5, 0.25).
GltfFile fileWithLight(const std::string& lightNode) {
    // lightNode becomes node 1, the number the refusal test looks for in messages. The file has
    // one light, so 0 is the only valid light index.
    GltfFile file = quadFile();
    file.nodes = R"([{"name": "shape", "mesh": 0}, )" + lightNode + "]";
    file.sceneNodes = "[0, 1]";
    file.extra = R"(, "extensionsUsed": ["KHR_lights_punctual"], "extensions":
        {"KHR_lights_punctual": {"lights": [{"type": "point", "color": [1, 0.5, 0.25]}]}})";
    return file;
}

TEST_F(ImportTest, LightsComeThroughWithTheirColourAndPlace) {
    const importer::ImportResult result = import(fileWithLight(
        R"({"name": "lamp", "translation": [1, 2, 3],
            "extensions": {"KHR_lights_punctual": {"light": 0}}})"));
    engine::SceneProxy proxy;
    engine::Scene* scene = proxy.get(result.sceneFile);
    ASSERT_EQ(scene->lights.size(), 1u);
    const engine::Light* lamp = scene->lights[0];
    EXPECT_EQ(lamp->name, "lamp");
    EXPECT_EQ(lamp->diffuse.r, 1.0f);
    EXPECT_EQ(lamp->diffuse.g, 0.5f);
    EXPECT_EQ(lamp->diffuse.b, 0.25f);
    // Transforming the local origin gives the lamp's world position, whatever node or parent
    // carries the translation.
    const std::array<float, 3> at = transformPoint(lamp->getWorldMatrix(), {0, 0, 0});
    EXPECT_NEAR(at[0], 1.0f, 1e-6);
    EXPECT_NEAR(at[1], 2.0f, 1e-6);
    EXPECT_NEAR(at[2], 3.0f, 1e-6);
}

TEST_F(ImportTest, CameraLooksFromItsNodeAlongTheNodesMinusZ) {
    GltfFile file = quadFile();
    // Turned 90 degrees about y: glTF's -z view axis becomes -x.
    const double h = std::sqrt(0.5);
    file.nodes = R"([{"name": "shape", "mesh": 0},
        {"name": "eye", "camera": 0, "translation": [5, 1, 0], "rotation": [0, )" +
                 std::to_string(h) + ", 0, " + std::to_string(h) + R"(]}])";
    file.sceneNodes = "[0, 1]";
    file.extra = R"(, "cameras": [{"type": "perspective",
        "perspective": {"yfov": 1.0471976, "znear": 0.1, "zfar": 100}}])";
    const importer::ImportResult result = import(file);

    engine::SceneProxy proxy;
    engine::Scene* scene = proxy.get(result.sceneFile);
    ASSERT_EQ(scene->cameras.size(), 1u);
    // The cast is unchecked: it relies on the importer writing glTF cameras as look-at cameras,
    // whose direction is given by a target object and not by a rotation.
    auto* camera = static_cast<engine::LookAtCamera*>(scene->cameras[0]);
    EXPECT_EQ(camera->parent, nullptr);
    EXPECT_FLOAT_EQ(camera->transform.position.x, 5.0f);
    EXPECT_FLOAT_EQ(camera->transform.position.y, 1.0f);
    ASSERT_NE(camera->target, nullptr);
    // The target is expected one unit along the view axis: from (5, 1, 0) towards -x that is (4,
    // 1, 0).
    const Vector3 target = camera->target->getWorldMatrix().getTranslation();
    EXPECT_NEAR(target.x, 4.0f, 1e-5);
    EXPECT_NEAR(target.y, 1.0f, 1e-5);
    EXPECT_NEAR(target.z, 0.0f, 1e-5);
    // The field of view is 1.0471976 radians, or 60 degrees. The streamed front() is evaluated
    // only when the check fails, and then the list isn't empty.
    EXPECT_TRUE(result.notes.empty()) << result.notes.front(); // 60 degrees needs no note
}

TEST_F(ImportTest, MeshesBeyondSixteenBitIndicesAreSplitWithEveryTriangleKept) {
    GltfFile file;
    // 22,000 separate triangles: 66,000 vertices, more than one MESH1 file indexes.
    constexpr int kTriangles = 22000;
    // Without this, write() would narrow each index to 16 bits, and the last one, 65,999, would
    // turn into 463.
    file.wideIndices = true;
    for (int t = 0; t < kTriangles; ++t) {
        // x carries the triangle's number, so a lost or reordered triangle shows in the corners:
        // triangle 3 reads 3, 4, 3.
        const float x = float(t);
        file.vertices.push_back({{x, 0, 0}, {0, 0, 1}, {0, 0}});
        file.vertices.push_back({{x + 1, 0, 0}, {0, 0, 1}, {1, 0}});
        file.vertices.push_back({{x, 1, 0}, {0, 0, 1}, {0, 1}});
    }
    for (std::uint32_t i = 0; i < file.vertices.size(); ++i) {
        file.indices.push_back(i);
    }
    const importer::ImportResult result = import(file);

    engine::SceneProxy proxy;
    engine::Scene* scene = proxy.get(result.sceneFile);
    ASSERT_EQ(scene->objects.size(), 2u); // the node's object and its second part below it
    EXPECT_EQ(scene->objects[1]->parent, scene->objects[0]);
    std::vector<float> corners; // x of each corner, in triangle order
    // Walking the objects in scene order and their submeshes in turn must give the source's
    // triangle order again, so the split may not shuffle triangles between or within parts.
    for (const engine::Object* object : scene->objects) {
        const engine::StaticMesh& mesh = *object->mesh;
        EXPECT_LE(mesh.vertices.size(), 65535u);
        for (const Submesh& submesh : mesh.submeshes) {
            for (std::uint16_t index : submesh.indices) {
                // Checks the index before it is used on the next line; each part's indices must
                // refer to that part's own vertices.
                ASSERT_LT(index, mesh.vertices.size());
                corners.push_back(mesh.vertices[index].position.x);
            }
        }
    }
    ASSERT_EQ(corners.size(), file.indices.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
        ASSERT_EQ(corners[i], file.vertices[file.indices[i]].position[0]) << i;
    }
}

// The picture's centre pixel after drawing an imported single-sided quad (facing +z) from the
// glTF camera that `nodes` places (node 0 is the quad's, node 1 the camera's).
std::uint32_t centreSeenFrom(ImportTest& test, const GltfFile& quad, const std::string& nodes) {
    GltfFile file = quad;
    file.nodes = nodes;
    file.sceneNodes = "[0, 1]";
    file.extra = R"(, "cameras": [{"type": "perspective",
        "perspective": {"yfov": 1.0471976, "znear": 0.1, "zfar": 100}}])";
    const importer::ImportResult result = test.importFile(file);
    engine::SceneProxy proxy;
    engine::Scene* scene = proxy.get(result.sceneFile);
    IDirect3DDevice9* device = test.device.get();
    // Cleared to black, so that a black centre pixel afterwards means no face was drawn there.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE); // white, as the loader makes vertex colours
    device->BeginScene();
    // at(0) throws if no camera was imported, where plain indexing would be undefined behaviour.
    engine::drawScene(*scene, *scene->cameras.at(0));
    device->EndScene();
    const platform::d3d9::ColorBuffer picture = platform::d3d9::readColorBuffer(device);
    // Keeps the colour and drops the alpha byte, so the result compares directly with 0xFFFFFF or
    // 0x000000.
    return picture.at(picture.width / 2, picture.height / 2) & 0xFFFFFFu;
}

TEST_F(ImportTest, FrontFacesOfGltfStayVisibleAndBackFacesAreCulledWhenDrawn) {
    // An unrotated glTF camera looks along -z, so from z = 5 it sees the front of the quad, which
    // faces +z.
    const std::string front = R"([{"name": "shape", "mesh": 0},
        {"camera": 0, "translation": [0, 0, 5]}])";
    // Behind the quad, turned half way about y so that it looks along +z at the quad's back.
    const std::string behind = R"([{"name": "shape", "mesh": 0},
        {"camera": 0, "translation": [0, 0, -5], "rotation": [0, 1, 0, 0]}])";
    EXPECT_EQ(centreSeenFrom(*this, quadFile(), front), 0xFFFFFFu);
    EXPECT_EQ(centreSeenFrom(*this, quadFile(), behind), 0x000000u);
}

// One way to spoil a good quad file. change is a plain function pointer, so the lambdas in the
// table can't capture anything; name appears only in the failure trace.
struct RefusalCase {
    const char* name;
    void (*change)(GltfFile&);
    const char* expected; // part of the message
};

// positionCount is pasted into the JSON as it stands, so a case can slip in a byteOffset after the
// count. The positions' view has 4 * 12 = 48 bytes, so four positions from offset 40 would end at
// 88. The offset 18446744073709551612 is 2^64 - 4: adding one 12-byte position wraps to 8 in 64
// bits, which a bounds check on the plain sum would accept.
const RefusalCase kRefusals[] = {
    {"count past the buffer", [](GltfFile& f) { f.positionCount = "1000"; }, "reads past the end"},
    {"count near the size limit", [](GltfFile& f) { f.positionCount = "4294967295"; },
     "reads past the end"},
    {"offset past the view's end", [](GltfFile& f) { f.positionCount = R"(4, "byteOffset": 40)"; },
     "reads past the end"},
    {"offset near the size limit",
     [](GltfFile& f) { f.positionCount = R"(1, "byteOffset": 18446744073709551612)"; },
     "reads past the end"},
    {"points", [](GltfFile& f) { f.primitiveExtra = R"(, "mode": 0)"; }, "primitive mode 0"},
    {"alpha testing", [](GltfFile& f) { f.material = R"({"alphaMode": "MASK"})"; }, "MASK"},
    {"index past the vertices", [](GltfFile& f) { f.indices[4] = 9; }, "index 9 names no vertex"},
    {"node cycle", [](GltfFile& f) { f.nodes = R"([{"children": [1]}, {"children": [0]}])"; },
     "appears twice"},
    {"buffer outside the folder", [](GltfFile& f) { f.bufferUri = "../shape.bin"; },
     "outside the glTF file's folder"},
    {"damaged PNG",
     [](GltfFile& f) {
         f.material = R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})";
         // The PNG signature followed by "garbage".
         f.images = R"(, "images": [{"uri": "data:image/png;base64,iVBORw0KGgpnYXJiYWdl"}],
             "textures": [{"source": 0}])";
     },
     "image 0 cannot be decoded"},
    {"image past the end of its buffer",
     [](GltfFile& f) {
         // The view claims 100000 bytes from offset 8, while the quad's buffer has 140. No texture
         // uses this image, so the refusal must come from reading the image itself.
         f.extraBufferViews = R"(, {"buffer": 0, "byteOffset": 8, "byteLength": 100000})";
         f.images = R"(, "images": [{"bufferView": 4, "mimeType": "image/png"}])";
     },
     "image 0 reads past the end of its buffer"},
    {"image offset near the size limit",
     [](GltfFile& f) {
         // 2^64 - 4 plus the length of 8 wraps to 4, so here too a plain sum would look as if it
         // lay inside the buffer.
         f.extraBufferViews =
             R"(, {"buffer": 0, "byteOffset": 18446744073709551612, "byteLength": 8})";
         f.images = R"(, "images": [{"bufferView": 4, "mimeType": "image/png"}])";
     },
     "image 0 reads past the end of its buffer"},
};

TEST_F(ImportTest, LightIndicesThatNameNoLightAreRefused) {
    // Past the only light, negative, too large for an integer type, fractional, and not a number
    // at all. Each is pasted into the JSON unquoted, apart from the last, which brings its own
    // quotes.
    for (const char* index : {"1", "-1", "1e64", "0.5", "\"zero\""}) {
        SCOPED_TRACE(index);
        const std::string message = refusal(fileWithLight(
            std::string(R"({"extensions": {"KHR_lights_punctual": {"light": )") + index + "}}}"));
        EXPECT_NE(message.find("node 1"), std::string::npos) << message;
        EXPECT_NE(message.find("light"), std::string::npos) << message;
        EXPECT_FALSE(outputExists());
    }
}

TEST_F(ImportTest, WhatCannotBeReadOrRepresentedIsRefusedWithAMessageAndNothingWritten) {
    for (const RefusalCase& test : kRefusals) {
        SCOPED_TRACE(test.name);
        // A fresh quad for each case, so that changes don't add up and each refusal has a single
        // cause.
        GltfFile file = quadFile();
        test.change(file);
        // Puts a real file where "../shape.bin" leads from the input folder, so that case is
        // refused for the location and not because the file is missing.
        std::ofstream(folder / "shape.bin") << "outside";
        const std::string message = refusal(file);
        EXPECT_NE(message.find(test.expected), std::string::npos) << message;
        // Checked after every case in the same folder, so output left by one refusal would also
        // fail the cases after it.
        EXPECT_FALSE(outputExists());
    }
}

} // namespace
