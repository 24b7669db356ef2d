// MESH1 files through the mesh proxy, and what drawing a mesh asks of the device (a recording
// device of the tests' own): no call while loading, buffers at the first draw only.
#include "engine/render/MeshProxy.h"
#include "engine/resources/GlobalDevice.h"
#include "tests/engine/render/MeshFile.h"
#include "tests/engine/support/DataFolder.h"
#include "tests/support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using enginetest::DataFolder;
using enginetest::MeshFile;
using enginetest::RecordingDevice;

// Reads the shared reference counts of materials.
struct MaterialCounts : engine::ResourceProxy<engine::Material> {
    // Looks the material up with find rather than operator[], so asking about an unknown material
    // gives 0 and adds no entry to the shared table.
    static int total(engine::Material* material) {
        auto it = totalRefs.find(material);
        return it == totalRefs.end() ? 0 : it->second;
    }
};

// Eight vertices; two submeshes share "red.xml", a third names "blue.xml" and has no triangles.
MeshFile threeSubmeshes() {
    // The record sizes matter to several tests. A vertex takes 36 bytes (six floats, a 4-byte
    // colour, two floats), so the eight vertices take 288. The whole file is 356 bytes, and its
    // last four are the triangle count of the blue submesh.
    MeshFile file;
    file.u32(8);
    for (int i = 0; i < 8; ++i) {
        file.vertex(static_cast<float>(i), 0, 0, 0.5f, 0.25f);
    }
    // The first submesh uses vertices 5 to 7 and the second 0 to 3, so the two have different
    // lowest indices and vertex spans. With eight vertices, 7 is the highest index the loader
    // accepts.
    file.u32(3).submesh("red.xml", {5, 7, 6}).submesh("red.xml", {0, 1, 2, 2, 3, 0});
    file.submesh("blue.xml", {});
    return file;
}

class MeshTest : public ::testing::Test {
protected:
    // The engine code reaches the device through the global g_device, so the fixture swaps in its
    // recorder before any mesh is loaded. The material files must exist too, because loading a
    // mesh also loads the materials it names.
    void SetUp() override {
        saved = g_device;
        g_device = &device;
        data.write("red.xml", "<m><diffuse r=\"1\" g=\"0\" b=\"0\"/></m>");
        data.write("blue.xml", "<m><diffuse r=\"0\" g=\"0\" b=\"1\"/></m>");
        data.write("bad.xml", "<m><cull mode=\"sideways\"/></m>");
    }
    // Proxies are locals of the test bodies and are gone by now, so their buffers were released
    // while the recorder was still installed. The global must not go on pointing to a member of
    // this fixture.
    void TearDown() override { g_device = saved; }

    // Loads the bytes as case.mesh and returns the text that was thrown. The proxy is a local, so
    // a mesh that did load is dropped on return. Otherwise the next call could be handed the live
    // case.mesh by name, without its new bytes being read. Exceptions of other types are not
    // caught and fail the test.
    std::string loadFailure(const std::string& bytes) {
        data.write("case.mesh", bytes);
        engine::MeshProxy proxy;
        try {
            proxy.get("case.mesh");
        } catch (const std::string& message) {
            return message;
        }
        return "no exception";
    }

    // The calls that create, bind and draw buffers, in order.
    std::vector<std::string> bufferCalls() const {
        std::vector<std::string> kept;
        for (const std::string& call : device.calls) {
            for (const char* prefix :
                 {"Create", "SetFVF", "SetStreamSource", "SetIndices", "Draw"}) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // starts-with test. No prefix in the list begins another one, so a call is kept at
                // most once.
                if (call.rfind(prefix, 0) == 0) {
                    kept.push_back(call);
                }
            }
        }
        return kept;
    }

    // Keeps its records of buffers and state blocks after their count has dropped to 0, which lets
    // tests read refs once the mesh is gone.
    RecordingDevice device;
    IDirect3DDevice9* saved = nullptr;
    DataFolder data;
};

TEST_F(MeshTest, LoadingFixesVerticesAndFindsTheCentre) {
    // The stored v values 0.25 and 1.0 must come out as 1 - v, that is 0.75 and 0.0, while u stays
    // as it is. Both diffuse colours, one of them zero and one half transparent, must become
    // opaque white. These fractions are exact in binary, so plain equality is enough.
    data.write("two.mesh", MeshFile()
                                   .u32(2)
                                   .vertex(0, 0, 0, 0.5f, 0.25f, 0x00000000u)
                                   .vertex(2, 4, 6, 0.0f, 1.0f, 0x80FF0000u)
                                   .u32(0)
                                   .bytes +
                               "trailing bytes are ignored");
    engine::MeshProxy proxy;
    engine::StaticMesh* mesh = proxy.get("two.mesh");
    ASSERT_EQ(mesh->vertices.size(), 2u);
    EXPECT_EQ(mesh->vertices[0].v, 0.75f);
    EXPECT_EQ(mesh->vertices[0].u, 0.5f);
    EXPECT_EQ(mesh->vertices[1].v, 0.0f);
    EXPECT_EQ(mesh->vertices[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(mesh->vertices[1].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(mesh->vertices[1].normal.z, -1.0f);
    // Halfway between (0, 0, 0) and (2, 4, 6): for x, (0 + 2) / 2 = 1.
    EXPECT_EQ(mesh->center.x, 1.0f);
    EXPECT_EQ(mesh->center.y, 2.0f);
    EXPECT_EQ(mesh->center.z, 3.0f);
    EXPECT_TRUE(mesh->submeshes.empty());
    EXPECT_EQ(mesh->vertexBuffer, nullptr);
}

// Without vertices there is nothing to take a centre from, so it must be plain zero and not the
// result of a division by zero. Drawing must not even set the vertex format, hence the check for
// no calls of any kind.
TEST_F(MeshTest, EmptyMeshLoadsAndDrawsNothing) {
    data.write("empty.mesh", MeshFile().u32(0).u32(0).bytes);
    engine::MeshProxy proxy;
    engine::StaticMesh* mesh = proxy.get("empty.mesh");
    EXPECT_EQ(mesh->center.x, 0.0f);
    EXPECT_EQ(mesh->center.y, 0.0f);
    EXPECT_EQ(mesh->center.z, 0.0f);
    mesh->draw();
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(MeshTest, SubmeshesShareTheirMaterialWithoutADeviceCall) {
    data.write("three.mesh", threeSubmeshes().bytes);
    engine::MeshProxy proxy;
    engine::StaticMesh* mesh = proxy.get("three.mesh");
    EXPECT_TRUE(device.calls.empty()) << "loading makes no device call";
    ASSERT_EQ(mesh->submeshes.size(), 3u);
    // Both red submeshes must point to one Material object. The total of 2 shows that each of them
    // asked for it by name and was counted.
    engine::Material* red = mesh->submeshes[0].material;
    EXPECT_EQ(mesh->submeshes[1].material, red);
    EXPECT_NE(mesh->submeshes[2].material, red);
    EXPECT_EQ(red->diffuse.g, 0.0f);
    EXPECT_EQ(MaterialCounts::total(red), 2);
    EXPECT_EQ(mesh->submeshes[0].indices, (std::vector<std::uint16_t>{5, 7, 6}));
    // A submesh without triangles stays in the list and still loads its material; only drawing
    // passes over it.
    EXPECT_TRUE(mesh->submeshes[2].indices.empty());
    for (const Submesh& submesh : mesh->submeshes) {
        EXPECT_EQ(submesh.indexBuffer, nullptr);
    }
}

TEST_F(MeshTest, BuffersAppearAtTheFirstDrawAndNeverAgain) {
    data.write("three.mesh", threeSubmeshes().bytes);
    engine::MeshProxy proxy;
    engine::StaticMesh* mesh = proxy.get("three.mesh");

    mesh->draw();
    // 0x152 is 338 in decimal, the number that also appears in the CreateVertexBuffer call. It
    // combines the Direct3D flags for position, normal, diffuse colour and one texture coordinate
    // set, which matches the 36-byte stride given to SetStreamSource.
    const std::string fvf = "SetFVF(" + std::to_string(0x152) + ")";
    const std::string managed = std::to_string(D3DPOOL_MANAGED);
    const std::string index16 = std::to_string(D3DFMT_INDEX16);
    // Sizes are in bytes: 8 vertices of 36 make 288, and 3 and 6 indices of two bytes make 6 and
    // 12. The draw arguments are primitive type, base vertex, lowest index, vertex span, start
    // index and triangle count. For {5, 7, 6} that gives lowest 5, span 3 and one triangle. The
    // blue submesh adds nothing, not even an index buffer.
    EXPECT_EQ(bufferCalls(),
              (std::vector<std::string>{"CreateVertexBuffer(288,0,338," + managed + ")", fvf,
                                        "SetStreamSource(0,vb0,0,36)",
                                        "CreateIndexBuffer(6,0," + index16 + "," + managed + ")",
                                        "SetIndices(ib0)", "DrawIndexedPrimitive(4,0,5,3,0,1)",
                                        "CreateIndexBuffer(12,0," + index16 + "," + managed + ")",
                                        "SetIndices(ib1)", "DrawIndexedPrimitive(4,0,0,4,0,2)"}));
    EXPECT_EQ(mesh->submeshes[0].minIndex, 5);
    // The limit is one past the highest index used, so the span passed to the draw call is 8 - 5 =
    // 3.
    EXPECT_EQ(mesh->submeshes[0].indexLimit, 8);

    // Specular lighting is switched on after each material, right before its indices.
    for (std::size_t i = 1; i < device.calls.size(); ++i) {
        // Looks at the full call list, since bufferCalls drops the render state calls. Starting at
        // 1 keeps i - 1 in range.
        if (device.calls[i].rfind("SetIndices", 0) == 0) {
            EXPECT_EQ(device.calls[i - 1],
                      "SetRenderState(" + std::to_string(D3DRS_SPECULARENABLE) + ",1)");
        }
    }

    // The buffers hold the fixed vertices and the indices.
    ASSERT_EQ(device.vertexBuffers.size(), 1u);
    ASSERT_EQ(device.indexBuffers.size(), 2u);
    // Compared with the vertices in memory, whose v and colour have already been changed, and not
    // with the bytes of the file. A single lock means the buffer was filled once.
    EXPECT_EQ(std::memcmp(device.vertexBuffers[0]->bytes.data(), mesh->vertices.data(), 288), 0);
    EXPECT_EQ(device.vertexBuffers[0]->locks, 1);
    const std::uint16_t expectedIndices[] = {0, 1, 2, 2, 3, 0};
    EXPECT_EQ(std::memcmp(device.indexBuffers[1]->bytes.data(), expectedIndices, 12), 0);

    // Forgets the first draw, so that what follows counts the second one alone.
    device.calls.clear();
    mesh->draw();
    const std::vector<std::string> again = bufferCalls();
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [](const std::string& call) { return call.rfind("Create", 0) == 0; }),
              0);
    // Vertex format and stream source once, then an index binding and a draw for each of the two
    // red submeshes: 2 + 2 * 2 = 6.
    EXPECT_EQ(again.size(), 6u);
    EXPECT_EQ(device.vertexBuffers.size(), 1u);
    EXPECT_EQ(device.indexBuffers.size(), 2u);
    EXPECT_EQ(device.stateBlocks.size(), 1u) << "red's block, recorded once; blue is never drawn";
}

// The inner scope ends the life of the proxy, and with it that of the mesh. Counts of 0 afterwards
// show that the mesh held the only reference on each buffer and that the material gave up its
// state block.
TEST_F(MeshTest, BuffersAreReleasedWithTheMesh) {
    data.write("three.mesh", threeSubmeshes().bytes);
    {
        engine::MeshProxy proxy;
        proxy.get("three.mesh")->draw();
        ASSERT_EQ(device.vertexBuffers.size(), 1u);
        EXPECT_EQ(device.vertexBuffers[0]->refs, 1);
    }
    EXPECT_EQ(device.vertexBuffers[0]->refs, 0);
    EXPECT_EQ(device.indexBuffers[0]->refs, 0);
    EXPECT_EQ(device.indexBuffers[1]->refs, 0);
    EXPECT_EQ(device.stateBlocks[0]->refs, 0);
}

TEST_F(MeshTest, SharedMeshKeepsItsMaterialsAfterTheProxyThatLoadedItIsGone) {
    data.write("three.mesh", threeSubmeshes().bytes);
    auto loader = std::make_unique<engine::MeshProxy>();
    auto sharer = std::make_unique<engine::MeshProxy>();
    engine::StaticMesh* mesh = loader->get("three.mesh");
    // The second proxy gets the live mesh by name, so from here on two proxies keep it alive. The
    // materials were asked for while the first one was loading.
    ASSERT_EQ(sharer->get("three.mesh"), mesh);
    mesh->draw();
    ASSERT_EQ(device.stateBlocks.size(), 1u) << "red's block";

    loader.reset();
    EXPECT_EQ(device.stateBlocks[0]->refs, 1) << "red lives as long as the mesh that uses it";
    EXPECT_EQ(mesh->submeshes[1].material->diffuse.g, 0.0f);
    mesh->draw();
    EXPECT_EQ(device.stateBlocks.size(), 1u) << "red's block is replayed, not recorded again";
    // Two red submeshes in each of two draws, so the one block is applied 2 * 2 = 4 times.
    EXPECT_EQ(device.stateBlocks[0]->applies, 4);

    sharer.reset();
    EXPECT_EQ(device.stateBlocks[0]->refs, 0) << "red goes with the mesh";
    EXPECT_EQ(device.vertexBuffers[0]->refs, 0);
}

// Draw creates and locks the vertex buffer before it comes to the index buffers. Each case makes
// one of these results fail and leaves the others alone, so the message shows which step stopped
// the draw.
TEST_F(MeshTest, BufferFailuresAtTheFirstDraw) {
    struct Case {
        const char* what;
        // A pointer to a data member, which lets the table name the result to change on whichever
        // device the loop creates.
        HRESULT RecordingDevice::*result;
        const char* expected;
    };
    const Case cases[] = {
        {"vertex buffer not created", &RecordingDevice::vertexCreateResult,
         "Failed to create vertexbuffer"},
        {"vertex buffer not locked", &RecordingDevice::vertexLockResult,
         "Failed to lock vertexbuffer"},
        {"index buffer not created", &RecordingDevice::indexCreateResult,
         "Failed to create indexbuffer"},
        {"index buffer not locked", &RecordingDevice::indexLockResult,
         "Failed to lock indexbuffer"},
    };
    data.write("three.mesh", threeSubmeshes().bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the proxy and therefore destroyed after it, so a buffer created before
        // the failure can still be released. A new proxy in each round also gives a mesh that has
        // no buffers yet.
        RecordingDevice failing;
        failing.*c.result = D3DERR_OUTOFVIDEOMEMORY;
        g_device = &failing;
        engine::MeshProxy proxy;
        engine::StaticMesh* mesh = proxy.get("three.mesh");
        try {
            mesh->draw();
            ADD_FAILURE() << "no exception";
        } catch (const std::string& message) {
            EXPECT_EQ(message, c.expected);
        }
        // Put back before the failing device goes out of scope, so the global never points to a
        // dead one.
        g_device = &device;
    }
}

TEST_F(MeshTest, BadFilesGiveTheirMessages) {
    MeshFile forgedVertices;
    // A count of 0xFFFFFFFF with a single vertex behind it. The loader has to compare the count
    // with the bytes that are left before it relies on it.
    forgedVertices.u32(0xFFFFFFFFu).vertex(0, 0, 0).u32(0);
    MeshFile forgedSubmeshes;
    forgedSubmeshes.u32(1).vertex(0, 0, 0).u32(0xFFFFFFFFu).submesh("red.xml", {0, 0, 0});
    MeshFile forgedTriangles;
    // Three indices for each of 0x55555556 triangles make 0x100000002, which would shrink to 2 in
    // 32 bits. Only one index follows, and the expected answer is the truncation message.
    forgedTriangles.u32(1).vertex(0, 0, 0).u32(1).name("red.xml").u32(0x55555556u).u16(0);
    MeshFile unterminatedName;
    // Appends to the string directly, because name() would add the zero byte that this case leaves
    // out.
    unterminatedName.u32(0).u32(1).bytes += "red.xml";
    MeshFile indexPastVertices;
    indexPastVertices.u32(3).vertex(0, 0, 0).vertex(1, 0, 0).vertex(0, 1, 0).u32(1);
    // Three vertices allow the indices 0 to 2, so 3 is the first one that must be refused.
    indexPastVertices.submesh("red.xml", {0, 1, 3});
    MeshFile missingMaterial;
    missingMaterial.u32(1).vertex(0, 0, 0).u32(1).submesh("nothere.xml", {0, 0, 0});
    MeshFile badMaterial;
    badMaterial.u32(1).vertex(0, 0, 0).u32(1).submesh("bad.xml", {0, 0, 0});

    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // The eight zero bytes after a wrong magic would be valid counts of no vertices and no
    // submeshes, so the magic alone decides those cases. A material failure keeps its own message
    // below the line of the mesh, outermost file first.
    const Case cases[] = {
        {"other magic", "MESH2" + std::string(8, '\0'),
         "Failed to load case.mesh\nNot a MESH1-file"},
        {"lower-case magic", "mesh1" + std::string(8, '\0'),
         "Failed to load case.mesh\nNot a MESH1-file"},
        {"shorter than the magic", "MESH", "Failed to load case.mesh\nNot a MESH1-file"},
        {"empty file", "", "Failed to load case.mesh\nNot a MESH1-file"},
        {"magic only", "MESH1", "Failed to load case.mesh\nTruncated MESH1-file"},
        {"vertex count beyond the file", forgedVertices.bytes,
         "Failed to load case.mesh\nTruncated MESH1-file"},
        {"submesh count beyond the file", forgedSubmeshes.bytes,
         "Failed to load case.mesh\nTruncated MESH1-file"},
        {"triangle count beyond the file", forgedTriangles.bytes,
         "Failed to load case.mesh\nTruncated MESH1-file"},
        {"material name without its zero byte", unterminatedName.bytes,
         "Failed to load case.mesh\nTruncated MESH1-file"},
        {"index equal to the vertex count", indexPastVertices.bytes,
         "Failed to load case.mesh\nIndex out of range in MESH1-file"},
        {"missing material", missingMaterial.bytes,
         "Failed to load case.mesh\nFailed to load nothere.xml\nFile not found"},
        {"broken material", badMaterial.bytes,
         "Failed to load case.mesh\nFailed to load bad.xml\ninvalid cull mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadFailure(c.bytes), c.expected);
    }
}

TEST_F(MeshTest, MissingFile) {
    engine::MeshProxy proxy;
    try {
        proxy.get("nothere.mesh");
        ADD_FAILURE() << "no exception";
    } catch (const std::string& message) {
        EXPECT_EQ(message, "Failed to load nothere.mesh\nFile not found");
    }
}

// Below five bytes the magic is incomplete; from five on it matches and some promised data is
// missing. No shorter prefix can pass, because the file announces three submeshes and the last of
// its bytes belong to the third. At 355 bytes, one byte of the blue triangle count is still
// missing.
TEST_F(MeshTest, EveryPrefixOfAValidFileFailsCleanly) {
    const std::string whole = threeSubmeshes().bytes;
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
        const std::string expected = length < 5 ? "Failed to load case.mesh\nNot a MESH1-file"
                                                : "Failed to load case.mesh\nTruncated MESH1-file";
        EXPECT_EQ(loadFailure(whole.substr(0, length)), expected);
    }
    // Shows that the failures above come from the cut and not from the file itself.
    EXPECT_EQ(loadFailure(whole), "no exception");
}

// With 65536 vertices the index 65535 is below the vertex count, yet its limit would be 65536,
// which does not fit in 16 bits. It must therefore be refused, and 65534, with a limit of 65535,
// is the highest index that loads.
TEST_F(MeshTest, IndexLimitStaysWithinSixteenBits) {
    MeshFile big;
    big.u32(65536);
    for (int i = 0; i < 65536; ++i) {
        big.vertex(0, 0, 0);
    }
    big.u32(1);
    // Everything up to the submesh records, kept so that both files can start from it without
    // writing 65536 vertices twice.
    const std::string prefix = big.bytes;

    EXPECT_EQ(loadFailure(MeshFile{prefix}.submesh("red.xml", {0, 65535, 1}).bytes),
              "Failed to load case.mesh\nIndex out of range in MESH1-file");

    data.write("largest.mesh", MeshFile{prefix}.submesh("red.xml", {65534, 2, 7}).bytes);
    engine::MeshProxy proxy;
    engine::StaticMesh* mesh = proxy.get("largest.mesh");
    mesh->draw();
    // The lowest index is neither first nor last in {65534, 2, 7}, so all of them have to be
    // looked at. The span in the draw call is 65535 - 2 = 65533.
    EXPECT_EQ(mesh->submeshes[0].minIndex, 2);
    EXPECT_EQ(mesh->submeshes[0].indexLimit, 65535);
    EXPECT_EQ(device.calls.back(), "DrawIndexedPrimitive(4,0,2,65533,0,1)");
}

} // namespace
