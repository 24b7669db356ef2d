// Scene files through the scene proxy (small XML fixtures): the four node lists in pre-order,
// parents, names and targets, colours, poses, meshes and the messages of bad files.
#include "engine/scene/SceneProxy.h"
#include "engine/resources/GlobalDevice.h"
#include "tests/engine/render/MeshFile.h"
#include "tests/engine/support/DataFolder.h"
#include "tests/support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Entity;
using engine::LookAtCamera;
using engine::Scene;
using engine::SceneProxy;

// A template, because the four lists hold pointers to different node types. Each converts to a
// const Entity pointer, and the names keep the list's order.
std::vector<std::string> names(const auto& list) {
    std::vector<std::string> all;
    for (const Entity* node : list) {
        all.push_back(node->name);
    }
    return all;
}

void expectColor(const Color& c, float r, float g, float b, float a) {
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.a, a);
}

// The list stores plain camera pointers and the cast is unchecked, so this relies on the loader
// creating look-at cameras. An index past the end throws from at().
Entity* targetOf(const Scene& scene, std::size_t camera) {
    return static_cast<LookAtCamera*>(scene.cameras.at(camera))->target;
}

class SceneProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_device;
        g_device = &device;
        // box.mesh names red.xml as its material, so both files are needed before a scene can use
        // the mesh. Each count precedes its data: one vertex at (1, 2, 3), then one submesh whose
        // three indices refer to that vertex. With a single vertex the mesh centre is that point,
        // which is why tests expect center.z to be 3.
        data.write("red.xml", "<m/>");
        data.write("box.mesh", enginetest::MeshFile()
                                   .u32(1)
                                   .vertex(1, 2, 3)
                                   .u32(1)
                                   .submesh("red.xml", {0, 0, 0})
                                   .bytes);
    }
    // Runs before the fixture's members are destroyed, so the global stops pointing at the
    // recording device while that still exists.
    void TearDown() override { g_device = saved; }

    enginetest::RecordingDevice device;
    IDirect3DDevice9* saved = nullptr;
    enginetest::DataFolder data;
};

struct Case {
    const char* what;
    const char* xml;
    // The check also receives the proxy, because the name table and the list of pending targets
    // stay there after a load and are not part of the scene.
    std::function<void(const Scene&, const SceneProxy&)> check;
};

TEST_F(SceneProxyTest, ScenesFromSmallFiles) {
    const Case cases[] = {
        {"only an ambient element", "<scene><ambient r=\"0.5\"/></scene>",
         [](const Scene& s, const SceneProxy&) {
             EXPECT_TRUE(s.dummies.empty() && s.objects.empty() && s.cameras.empty() &&
                         s.lights.empty());
             // Colour attributes left out of an element count as 1. They do not fall back to the
             // scene's default ambient of 0.1.
             expectColor(s.ambient, 0.5f, 1, 1, 1);
         }},
        {"an empty root gives the defaults", "<scene/>",
         [](const Scene& s, const SceneProxy& p) {
             expectColor(s.ambient, 0.1f, 0.1f, 0.1f, 1);
             EXPECT_FALSE(s.fogEnabled);
             EXPECT_EQ(s.fogEnd, 1000.0f);
             EXPECT_TRUE(p.nodesByName.empty());
         }},
        {"nesting fills the four lists in pre-order",
         "<scene><dummy name=\"d1\"><object name=\"o1\"><dummy name=\"d2\"/></object>"
         "<light name=\"l1\"><object name=\"o2\"/></light></dummy><camera name=\"c1\">"
         "<dummy name=\"d3\"/></camera><dummy name=\"d4\"/><object name=\"o3\"/></scene>",
         [](const Scene& s, const SceneProxy&) {
             // Each node is listed when its start tag is met, before its children. d2 sits inside
             // o1 and d3 inside c1, yet both come before d4.
             EXPECT_EQ(names(s.dummies), (std::vector<std::string>{"d1", "d2", "d3", "d4"}));
             EXPECT_EQ(names(s.objects), (std::vector<std::string>{"o1", "o2", "o3"}));
             EXPECT_EQ(names(s.lights), (std::vector<std::string>{"l1"}));
             EXPECT_EQ(names(s.cameras), (std::vector<std::string>{"c1"}));
             EXPECT_EQ(s.dummies[0]->parent, nullptr);
             EXPECT_EQ(s.objects[0]->parent, s.dummies[0]);
             // Index 1 is d2, whose parent is the object around it rather than the outer dummy d1.
             EXPECT_EQ(s.dummies[1]->parent, s.objects[0]);
             EXPECT_EQ(s.lights[0]->parent, s.dummies[0]);
             EXPECT_EQ(s.objects[1]->parent, s.lights[0]) << "an object nested in a light";
             EXPECT_EQ(s.cameras[0]->parent, nullptr);
             EXPECT_EQ(s.dummies[2]->parent, s.cameras[0]) << "nodes nest under cameras";
         }},
        {"a camera nested in an object looks at it and has no parent; at top level, the origin",
         "<scene><object name=\"o\"><camera name=\"inner\"/></object><camera "
         "name=\"top\"/></scene>",
         [](const Scene& s, const SceneProxy&) {
             // The enclosing object becomes the camera's target instead of its parent, so the
             // camera's position is not relative to the object.
             EXPECT_EQ(s.cameras[0]->parent, nullptr);
             EXPECT_EQ(targetOf(s, 0), s.objects[0]);
             EXPECT_EQ(targetOf(s, 1), nullptr);
             EXPECT_EQ(s.cameras[0]->fov, 60.0f);
             EXPECT_EQ(s.cameras[0]->aspect, 1.3333334f);
             EXPECT_EQ(s.cameras[0]->zNear, 1.0f);
             EXPECT_EQ(s.cameras[0]->zFar, 2000.0f);
         }},
        {"a target named later in the file; an unknown target is the origin",
         "<scene><camera target=\"later\"/><dummy name=\"x\"><camera target=\"nobody\"/></dummy>"
         "<dummy name=\"later\"/></scene>",
         [](const Scene& s, const SceneProxy& p) {
             // The camera comes before the node it names, so names can be resolved only after the
             // nodes have been read. Index 1 is "later", because "x" takes index 0.
             EXPECT_EQ(targetOf(s, 0), s.dummies[1]);
             EXPECT_EQ(targetOf(s, 1), nullptr) << "the target attribute replaces the parent";
             // Entries stay in the list after they are resolved, including the one whose name was
             // not found.
             EXPECT_EQ(p.pendingTargets.size(), 2u);
         }},
        {"two nodes named alike: the later one is found, both are listed",
         "<scene><dummy name=\"twin\"/><camera target=\"twin\"/><light name=\"twin\"/></scene>",
         [](const Scene& s, const SceneProxy& p) {
             // The name table keeps one node per name and the later one replaces the earlier. The
             // camera stands between the two and still gets the light, as its name is looked up
             // after loading.
             EXPECT_EQ(targetOf(s, 0), s.lights[0]);
             EXPECT_EQ(p.nodesByName.at("twin"), s.lights[0]);
             EXPECT_EQ(s.dummies.size(), 1u);
         }},
        {"an empty target finds the last node without a name",
         "<scene><dummy/><dummy name=\"\"/><camera name=\"c\" target=\"\"/>"
         "<dummy name=\"named\"/></scene>",
         [](const Scene& s, const SceneProxy&) { EXPECT_EQ(targetOf(s, 0), s.dummies[1]); }},
        {"an empty target with no unnamed node is the origin",
         "<scene><dummy name=\"a\"/><camera name=\"c\" target=\"\"/></scene>",
         [](const Scene& s, const SceneProxy&) { EXPECT_EQ(targetOf(s, 0), nullptr); }},
        {"an empty or absent mesh attribute gives no mesh",
         "<scene><object mesh=\"\"/><object/></scene>",
         [](const Scene& s, const SceneProxy&) {
             // An empty attribute is treated like an absent one, so no load of a file with an
             // empty name is tried. The object itself is still created and visible.
             EXPECT_EQ(s.objects[0]->mesh, nullptr);
             EXPECT_EQ(s.objects[1]->mesh, nullptr);
             EXPECT_TRUE(s.objects[0]->visible);
         }},
        {"a named mesh comes through the mesh proxy, shared",
         "<scene><object mesh=\"box.mesh\"/><object mesh=\"box.mesh\"/></scene>",
         [](const Scene& s, const SceneProxy&) {
             // Inside a lambda, ASSERT_NE returns from the lambda alone: it protects the
             // dereferences below, and the loop goes on to the next case.
             ASSERT_NE(s.objects[0]->mesh, nullptr);
             EXPECT_EQ(s.objects[0]->mesh, s.objects[1]->mesh);
             EXPECT_EQ(s.objects[0]->mesh->center.z, 3.0f);
         }},
        {"a light's colour children; its ambient is not the scene's",
         "<scene><light><ambient r=\"0.5\"/><diffuse g=\"0\"/><specular/><specular b=\"0.25\"/>"
         "</light><dummy><ambient r=\"0\"/></dummy></scene>",
         [](const Scene& s, const SceneProxy&) {
             expectColor(s.lights[0]->ambient, 0.5f, 1, 1, 1);
             expectColor(s.lights[0]->diffuse, 1, 0, 1, 1);
             // The first specular element gives all ones, and the second replaces it with (1, 1,
             // 0.25, 1), so the last element counts.
             expectColor(s.lights[0]->specular, 1, 1, 0.25f, 1);
             EXPECT_EQ(s.lights[0]->lightType, 1);
             // Neither the ambient inside the light nor the one inside the dummy reaches the
             // scene, which keeps its default.
             expectColor(s.ambient, 0.1f, 0.1f, 0.1f, 1);
         }},
        {"a light without colour children keeps the defaults", "<scene><light/></scene>",
         [](const Scene& s, const SceneProxy&) {
             // These defaults hold where the element is absent. An empty element such as the
             // specular one in the case above sets all ones instead.
             expectColor(s.lights[0]->ambient, 0.05f, 0.05f, 0.05f, 1);
             expectColor(s.lights[0]->diffuse, 1, 1, 1, 1);
             expectColor(s.lights[0]->specular, 0, 0, 0, 1);
         }},
        {"pose children under the root change no node; under nodes they set the pose",
         "<scene><position x=\"9\"/><dummy name=\"d\"><position x=\"1\" y=\"2\" z=\"3\">"
         "<key time=\"1\"/></position><scale x=\"2\"/><rotation w=\"-1\"/></dummy></scene>",
         [](const Scene& s, const SceneProxy&) {
             // Only one dummy exists, and x = 1 shows that the root's position of 9 did not reach
             // it. The scale has no y attribute, so y stays 1. The file's rotation w of -1 is
             // expected as 1 in the node.
             const Transform& t = s.dummies[0]->transform;
             EXPECT_EQ(t.position.x, 1.0f);
             EXPECT_EQ(t.position.z, 3.0f);
             EXPECT_EQ(t.scale.x, 2.0f);
             EXPECT_EQ(t.scale.y, 1.0f);
             EXPECT_EQ(t.rotation.w, 1.0f);
             EXPECT_EQ(t.positionKeys.size(), 1u);
         }},
        {"world matrices through nested elements",
         "<scene><dummy><position z=\"5\"/><scale x=\"2\" y=\"2\" z=\"2\"/>"
         "<object name=\"o\"><position x=\"1\"/></object></dummy></scene>",
         [](const Scene& s, const SceneProxy&) {
             // The object's (1, 0, 0) is doubled by the dummy's scale and then moved by 5 along z,
             // giving (2, 0, 5).
             const Vector3 at = s.objects[0]->getWorldMatrix().getTranslation();
             EXPECT_EQ(at.x, 2.0f);
             EXPECT_EQ(at.y, 0.0f);
             EXPECT_EQ(at.z, 5.0f);
         }},
        {"the last pivot wins; its keys are discarded",
         "<scene><object><pivot><position x=\"5\"/></pivot><pivot><position x=\"1\" y=\"2\">"
         "<key time=\"3\"/></position></pivot></object></scene>",
         [](const Scene& s, const SceneProxy&) {
             // The second pivot replaces the first one rather than adding to it, otherwise x would
             // be 6.
             const Vector3 at = s.objects[0]->pivot.getTranslation();
             EXPECT_EQ(at.x, 1.0f);
             EXPECT_EQ(at.y, 2.0f);
             EXPECT_TRUE(s.objects[0]->transform.positionKeys.empty());
             const Vector3 own = s.objects[0]->transform.position;
             EXPECT_EQ(own.x, 0.0f) << "the pivot's pose is not the object's";
         }},
        {"element names are case-sensitive; comments and unknown elements are ignored",
         "<scene><Dummy/><!-- <dummy/> --><thing><dummy name=\"hidden\"/></thing>"
         "<OBJECT/><dummy name=\"only\"/></scene>",
         [](const Scene& s, const SceneProxy&) {
             // An unknown element is skipped together with its contents, so the dummy inside
             // "thing" does not appear although its own name is valid.
             EXPECT_EQ(names(s.dummies), (std::vector<std::string>{"only"}));
             EXPECT_TRUE(s.objects.empty());
         }},
        {"a document without any element gives an empty scene", "<!-- nothing -->",
         [](const Scene& s, const SceneProxy&) {
             // A file with no root element is not an error: the result equals that of an empty
             // root.
             EXPECT_TRUE(s.dummies.empty());
             expectColor(s.ambient, 0.1f, 0.1f, 0.1f, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.write("case.xml", c.xml);
        // A new proxy per case is essential, because the same file name is used again. The
        // previous proxy, the last holder of its scene, is gone by then, so the name is loaded
        // afresh instead of being shared.
        SceneProxy proxy;
        Scene* scene = nullptr;
        try {
            scene = proxy.get("case.xml");
        } catch (const std::string& message) {
            ADD_FAILURE() << message;
            // A load that throws leaves no scene to check, so the case is recorded as failed and
            // the remaining ones still run.
            continue;
        }
        ASSERT_NE(scene, nullptr);
        // The check runs while the proxy is alive, as the scene lives no longer than the proxies
        // holding it.
        c.check(*scene, proxy);
    }
    // This covers the cases with meshes too: device objects are not created until something is
    // drawn.
    EXPECT_TRUE(device.calls.empty()) << "loading scenes makes no device call";
}

TEST_F(SceneProxyTest, FailuresGiveTheirMessages) {
    struct Failure {
        const char* what;
        const char* xml; // null: no file
        const char* expected;
    };
    std::string deep = "<scene>";
    for (int i = 0; i < 5000; ++i) {
        deep += "<dummy>";
    }
    // Each loader puts its own "Failed to load" line in front of the message from the loader
    // beneath it. For bad.mesh that makes four lines: scene, mesh, material and the cause.
    const Failure cases[] = {
        {"missing file", nullptr, "Failed to load case.xml\nFile not found"},
        {"nodes nested deeper than any scene needs", deep.c_str(),
         "Failed to load case.xml\nline 1: Elements nested too deeply."},
        {"malformed on the third line", "<scene>\n<dummy/>\n<dummy name=\"a\" <\n</scene>",
         "Failed to load case.xml\nline 3: Error reading Attributes."},
        {"a mesh that cannot be loaded",
         "<scene><dummy/><object mesh=\"gone.mesh\"/><camera target=\"x\"/></scene>",
         "Failed to load case.xml\nFailed to load gone.mesh\nFile not found"},
        {"a mesh whose material fails", "<scene><object mesh=\"bad.mesh\"/></scene>",
         "Failed to load case.xml\nFailed to load bad.mesh\nFailed to load nothere.xml\n"
         "File not found"},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate folder per case keeps case.xml from an earlier case out of the "missing file"
        // one.
        enginetest::DataFolder folder;
        // The mesh data is well formed; what fails is the material it names, which is not written
        // to the folder.
        folder.write("bad.mesh", enginetest::MeshFile()
                                     .u32(1)
                                     .vertex(0, 0, 0)
                                     .u32(1)
                                     .submesh("nothere.xml", {0, 0, 0})
                                     .bytes);
        if (c.xml != nullptr) {
            folder.write("case.xml", c.xml);
        }
        SceneProxy proxy;
        try {
            proxy.get("case.xml");
            ADD_FAILURE() << "no exception";
        } catch (const std::string& message) {
            EXPECT_EQ(message, c.expected);
        }
        // A failed load must leave no names behind, as they would refer to nodes of a scene that
        // was not handed out.
        EXPECT_TRUE(proxy.nodesByName.empty());
    }
}

TEST_F(SceneProxyTest, RingOfCamerasGivesAFiniteView) {
    // Each camera's targets lead back to itself, so each looks at the origin. The positions avoid
    // the y axis for that reason: "self" has z = 1 because from (0, -5, 0) it would look straight
    // up, which gives non-finite values.
    data.write("ring.xml", "<scene><camera name=\"a\" target=\"b\"><position z=\"-5\"/></camera>"
                           "<camera name=\"b\" target=\"a\"><position x=\"5\"/></camera>"
                           "<camera name=\"self\" target=\"self\"><position y=\"-5\" z=\"1\"/>"
                           "</camera></scene>");
    SceneProxy proxy;
    Scene* scene = proxy.get("ring.xml");
    ASSERT_EQ(scene->cameras.size(), 3u);
    for (engine::Camera* camera : scene->cameras) {
        SCOPED_TRACE(camera->name);
        // Each apply() overwrites the recorded view, so the elements are checked before the next
        // camera's turn.
        camera->apply();
        for (int i = 0; i < 16; ++i) {
            EXPECT_TRUE(std::isfinite(device.transforms[D3DTS_VIEW].m[i / 4][i % 4]));
        }
    }
}

TEST_F(SceneProxyTest, SharedSceneKeepsItsMeshesAfterTheProxyThatLoadedItIsGone) {
    data.write("s.xml", "<scene><object name=\"box\" mesh=\"box.mesh\"/></scene>");
    auto loader = std::make_unique<SceneProxy>();
    auto sharer = std::make_unique<SceneProxy>();
    Scene* scene = loader->get("s.xml");
    // The second proxy gets the same scene object and becomes another holder of it, which is what
    // keeps the scene alive later.
    ASSERT_EQ(sharer->get("s.xml"), scene);
    engine::StaticMesh* mesh = scene->objects.at(0)->mesh;
    ASSERT_NE(mesh, nullptr);
    // The first draw creates the vertex buffer and the material's state block. Without it there
    // would be no reference counts to look at.
    mesh->draw();
    ASSERT_EQ(device.vertexBuffers.size(), 1u);
    ASSERT_EQ(device.stateBlocks.size(), 1u);

    loader.reset();
    EXPECT_EQ(device.vertexBuffers[0]->refs, 1) << "the mesh lives as long as the scene";
    EXPECT_EQ(device.stateBlocks[0]->refs, 1) << "and so does the mesh's material";
    EXPECT_EQ(mesh->center.z, 3.0f);
    mesh->draw();
    // Still one buffer: the second draw used the existing one instead of creating another.
    EXPECT_EQ(device.vertexBuffers.size(), 1u);

    sharer.reset();
    // The recording device keeps its entries after their release, so the counts can still be read.
    // A count of 0 shows that the last proxy took the scene, its mesh and the material with it.
    EXPECT_EQ(device.vertexBuffers[0]->refs, 0) << "both go with the scene";
    EXPECT_EQ(device.stateBlocks[0]->refs, 0);
}

TEST_F(SceneProxyTest, EachLoadStartsWithEmptyTables) {
    data.write("one.xml", "<scene><dummy name=\"first\"/><camera target=\"first\"/></scene>");
    data.write("two.xml", "<scene><dummy name=\"second\"/></scene>");
    SceneProxy proxy;
    Scene* one = proxy.get("one.xml");
    Scene* two = proxy.get("two.xml");
    EXPECT_NE(one, two);
    // The tables describe the latest load alone. Had they been kept, "first" would still be listed
    // and the size would be 2.
    EXPECT_EQ(proxy.nodesByName.size(), 1u);
    EXPECT_EQ(proxy.nodesByName.at("second"), two->dummies[0]);
    EXPECT_TRUE(proxy.pendingTargets.empty());
    // Clearing the tables does not touch the earlier scene, whose camera holds its resolved target
    // directly.
    EXPECT_EQ(targetOf(*one, 0), one->dummies[0]);
    EXPECT_EQ(proxy.get("one.xml"), one) << "a loaded scene is shared by name";
}

} // namespace
