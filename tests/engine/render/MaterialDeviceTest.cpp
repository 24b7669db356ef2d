// Materials with real textures on the headless software device: the states its state block
// leaves on the device, textures shared with other texture proxies, and the three-line message
// of a missing texture.
#include "engine/render/MaterialProxy.h"
#include "engine/render/MeshProxy.h"
#include "tests/engine/render/MeshFile.h"
#include "tests/engine/support/DataFolder.h"
#include "tests/engine/support/Images.h"
#include "tests/support/HeadlessDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using enginetest::DataFolder;
using enginetest::HeadlessDevice;

// Loads material and mesh files through the proxies on a headless software device, then reads the
// outcome back from the device and from texture reference counts. The fixture writes two small
// bitmaps first, and a test adds its own XML before asking a proxy for it. Applying a material is
// what moves its fields to the device, so the state helpers are called after apply or draw.
// Proxies are locals of the test bodies, so they are destroyed before the fixture's device and
// folder.
class MaterialDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.write("base.bmp", enginetest::makeBmp(4, 4, 255, 0, 0));
        data.write("env.bmp", enginetest::makeBmp(2, 2, 0, 0, 255));
    }

    DWORD renderState(D3DRENDERSTATETYPE state) {
        // The odd start value makes a getter that writes nothing show up as a mismatch; starting
        // from 0 could pass for FALSE or a disabled state. The two helpers below do the same.
        DWORD value = 0xDEADBEEF;
        device.get()->GetRenderState(state, &value);
        return value;
    }
    DWORD stageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
        DWORD value = 0xDEADBEEF;
        device.get()->GetTextureStageState(stage, type, &value);
        return value;
    }
    DWORD samplerState(DWORD stage, D3DSAMPLERSTATETYPE type) {
        DWORD value = 0xDEADBEEF;
        device.get()->GetSamplerState(stage, type, &value);
        return value;
    }
    // Gives back the reference it receives, so the caller gets a borrowed pointer, meant for
    // comparison, and the counts tested further down stay undisturbed.
    IDirect3DTexture9* boundTexture(DWORD stage) {
        IDirect3DTexture9* texture = nullptr;
        device.get()->GetTexture(stage, &texture);
        if (texture != nullptr) {
            texture->Release(); // GetTexture adds a reference, as in Direct3D
        }
        return texture;
    }

    // Declared before the folder, so it is constructed first and destroyed last.
    HeadlessDevice device;
    DataFolder data;
};

// Sends one file with nearly every kind of element through loading, recording and replay. With
// both textures present, the base texture takes stage 0, the environment map stage 1, and stage 2
// is closed.
TEST_F(MaterialDeviceTest, AppliedMaterialLeavesItsStatesOnTheDevice) {
    data.write("both.xml", "<m><texture file=\"base.bmp\"/><envmap file=\"env.bmp\"/>"
                           "<blend srcblend=\"srcalpha\" dstblend=\"one\"/><cull mode=\"none\"/>"
                           "<zbuffer mode=\"false\" test=\"false\"/>"
                           "<specular shinyness=\"2\" power=\"5\"/></m>");
    engine::MaterialProxy proxy;
    engine::Material* material = proxy.get("both.xml");
    // Fatal checks, because the texture pointers are dereferenced further down.
    ASSERT_NE(material->texture, nullptr);
    ASSERT_NE(material->envmap, nullptr);
    material->apply(true, true);
    ASSERT_NE(material->stateBlock, nullptr);

    struct Expected {
        const char* what;
        DWORD actual;
        DWORD expected;
    };
    // The actual values are read while this array is being initialised, so it has to stand after
    // apply.
    const Expected states[] = {
        {"blending on", renderState(D3DRS_ALPHABLENDENABLE), TRUE},
        {"source factor", renderState(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA},
        {"destination factor", renderState(D3DRS_DESTBLEND), D3DBLEND_ONE},
        {"culling", renderState(D3DRS_CULLMODE), D3DCULL_NONE},
        {"depth test", renderState(D3DRS_ZENABLE), D3DZB_FALSE},
        {"depth writes", renderState(D3DRS_ZWRITEENABLE), FALSE},
        {"lighting left on", renderState(D3DRS_LIGHTING), TRUE},
        {"normalised normals", renderState(D3DRS_NORMALIZENORMALS), TRUE},
        {"vertex colour", renderState(D3DRS_COLORVERTEX), TRUE},
        {"diffuse from the material", renderState(D3DRS_DIFFUSEMATERIALSOURCE), D3DMCS_MATERIAL},
        {"specular from the material", renderState(D3DRS_SPECULARMATERIALSOURCE), D3DMCS_MATERIAL},
        {"highlights on", renderState(D3DRS_SPECULARENABLE), TRUE},
        {"texture factor white", renderState(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu},
        {"stage 0 modulates", stageState(0, D3DTSS_COLOROP), D3DTOP_MODULATE},
        {"stage 0 alpha", stageState(0, D3DTSS_ALPHAARG2), D3DTA_DIFFUSE},
        {"stage 0 coordinates", stageState(0, D3DTSS_TEXCOORDINDEX), 0},
        {"stage 1 adds", stageState(1, D3DTSS_COLOROP), D3DTOP_ADD},
        {"stage 1 reflection vector", stageState(1, D3DTSS_TEXCOORDINDEX),
         D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
        {"stage 1 transform", stageState(1, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_COUNT2},
        {"stage 1 alpha", stageState(1, D3DTSS_ALPHAOP), D3DTOP_SELECTARG1},
        {"stage 2 closed", stageState(2, D3DTSS_COLOROP), D3DTOP_DISABLE},
        {"stage 2 alpha closed", stageState(2, D3DTSS_ALPHAOP), D3DTOP_DISABLE},
        {"sampler 1 wraps", samplerState(1, D3DSAMP_ADDRESSV), D3DTADDRESS_WRAP},
    };
    for (const Expected& state : states) {
        EXPECT_EQ(state.actual, state.expected) << state.what;
    }
    // The device must hold the very texture objects the material refers to, not copies of them.
    EXPECT_EQ(boundTexture(0), material->texture->d3dTexture);
    EXPECT_EQ(boundTexture(1), material->envmap->d3dTexture);
    EXPECT_EQ(boundTexture(2), nullptr);

    D3DMATRIX transform{};
    device.get()->GetTransform(D3DTS_TEXTURE0, &transform);
    EXPECT_EQ(transform.m[3][0], 0.5f);
    EXPECT_EQ(transform.m[1][1], 0.5f);

    D3DMATERIAL9 set{};
    device.get()->GetMaterial(&set);
    EXPECT_EQ(set.Specular.r, 2.0f) << "an empty specular element is white, scaled by shinyness";
    // Alpha is not scaled with the colour: an empty specular element has alpha 1, yet the device
    // receives 0.
    EXPECT_EQ(set.Specular.a, 0.0f);
    EXPECT_EQ(set.Power, 5.0f);
}

// Changes two states behind the material's back and expects the second apply to undo both.
// Blending comes back off because the default factor pair, one and zero, records it as disabled.
TEST_F(MaterialDeviceTest, StateBlockRestoresChangedStates) {
    data.write("plain.xml", "<m><cull mode=\"cw\"/></m>");
    engine::MaterialProxy proxy;
    engine::Material* material = proxy.get("plain.xml");
    material->apply(true, true);
    device.get()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.get()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    material->apply(true, true);
    EXPECT_EQ(renderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(renderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
}

// Compares pointers across two kinds of proxy: a file name leads to one Texture object whether it
// is asked for directly, as a texture or as an environment map. two.xml names the same file twice
// and gets the same object in both fields.
TEST_F(MaterialDeviceTest, TexturesAreSharedWithOtherTextureProxies) {
    data.write("one.xml", "<m><texture file=\"base.bmp\"/></m>");
    data.write("two.xml", "<m><texture file=\"base.bmp\"/><envmap file=\"base.bmp\"/></m>");
    engine::TextureProxy pictures;
    engine::Texture* picture = pictures.get("base.bmp");
    engine::MaterialProxy materials;
    EXPECT_EQ(materials.get("one.xml")->texture, picture);
    engine::Material* two = materials.get("two.xml");
    EXPECT_EQ(two->texture, picture);
    EXPECT_EQ(two->envmap, picture);
}

TEST_F(MaterialDeviceTest, SharedMaterialKeepsItsTexturesAfterTheProxyThatLoadedItIsGone) {
    data.write("m.xml", "<m><texture file=\"base.bmp\"/><envmap file=\"env.bmp\"/></m>");
    auto loader = std::make_unique<engine::MaterialProxy>();
    auto sharer = std::make_unique<engine::MaterialProxy>();
    engine::Material* material = loader->get("m.xml");
    // The second proxy gets the existing material rather than a new one, so two proxies now keep
    // it alive.
    ASSERT_EQ(sharer->get("m.xml"), material);
    // Our own references let the device textures outlive everything, so their counts can be
    // read: one is the Texture's, one ours.
    IDirect3DTexture9* base = material->texture->d3dTexture;
    IDirect3DTexture9* env = material->envmap->d3dTexture;
    ASSERT_EQ(base->AddRef(), 2u);
    ASSERT_EQ(env->AddRef(), 2u);

    // The material survives this through the second proxy, and its textures have to survive with
    // it.
    loader.reset();
    // AddRef returns the new count: the Texture's reference, ours and this temporary one make 3.
    // Had the texture gone with its loader, the result would be 2. The temporary references are
    // returned just below.
    EXPECT_EQ(base->AddRef(), 3u) << "the texture lives as long as the material that uses it";
    EXPECT_EQ(env->AddRef(), 3u);
    base->Release();
    env->Release();
    material->apply(true, true);
    EXPECT_EQ(boundTexture(0), base);
    EXPECT_EQ(boundTexture(1), env);

    // The last proxy goes, and the material and its textures go with it.
    sharer.reset();
    // The device holds references to bound textures, so both stages are emptied before the counts
    // are read; otherwise the final Release could not reach 0.
    device.get()->SetTexture(0, nullptr);
    device.get()->SetTexture(1, nullptr);
    EXPECT_EQ(base->Release(), 0u) << "released once, with the material";
    EXPECT_EQ(env->Release(), 0u);
}

// The message grows from the outside in: the material file, the texture file, then the cause. The
// causes differ between a file that is absent and one that exists but holds no picture. The same
// proxy serves both requests, so a failed load must leave it usable.
TEST_F(MaterialDeviceTest, MissingTextureGivesThreeLines) {
    data.write("m.xml", "<m><diffuse/><texture file=\"nothere.png\"/></m>");
    data.write("junk.xml", "<m><envmap file=\"junk.png\"/></m>");
    data.write("junk.png", "no picture here");
    engine::MaterialProxy proxy;
    try {
        proxy.get("m.xml");
        // Reached if get returns normally; without it a missing exception would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const std::string& message) {
        EXPECT_EQ(message, "Failed to load m.xml\nFailed to load nothere.png\n"
                           "file not found: nothere.png");
    }
    try {
        proxy.get("junk.xml");
        ADD_FAILURE() << "no exception";
    } catch (const std::string& message) {
        EXPECT_EQ(message, "Failed to load junk.xml\nFailed to load junk.png\n"
                           "failed to load junk.png");
    }
}

// Device buffers are made at the first draw, not at loading, and the second draw must reuse them.
TEST_F(MaterialDeviceTest, MeshDrawsOnTheRealDevice) {
    // Without culling the winding of the triangle does not matter, and the emissive colour needs
    // no light.
    data.write("red.xml", "<m><cull mode=\"none\"/><emissive r=\"1\" g=\"0\" b=\"0\"/></m>");
    data.write("tri.mesh", enginetest::MeshFile()
                               .u32(3)
                               .vertex(-1, -1, 0.5f)
                               .vertex(0, 1, 0.5f)
                               .vertex(1, -1, 0.5f)
                               .u32(1)
                               .submesh("red.xml", {0, 1, 2})
                               .bytes);
    engine::MeshProxy proxy;
    engine::StaticMesh* mesh = proxy.get("tri.mesh");
    EXPECT_EQ(mesh->vertexBuffer, nullptr);
    device.get()->BeginScene();
    mesh->draw();
    // Kept from the first draw so that the pointers can be compared after the second.
    IDirect3DVertexBuffer9* vertexBuffer = mesh->vertexBuffer;
    IDirect3DIndexBuffer9* indexBuffer = mesh->submeshes[0].indexBuffer;
    ASSERT_NE(vertexBuffer, nullptr);
    ASSERT_NE(indexBuffer, nullptr);
    mesh->draw();
    device.get()->EndScene();
    EXPECT_EQ(mesh->vertexBuffer, vertexBuffer);
    EXPECT_EQ(mesh->submeshes[0].indexBuffer, indexBuffer);
    // red.xml has no specular element, so this value does not come from the file: it is what
    // drawing leaves on the device.
    EXPECT_EQ(renderState(D3DRS_SPECULARENABLE), static_cast<DWORD>(TRUE));
}

} // namespace
