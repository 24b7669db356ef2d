// Material files through the material proxy (small XML fixtures), and what applying a
// material asks of the device (a recording device of the tests' own).
#include "engine/render/MaterialProxy.h"
#include "engine/resources/GlobalDevice.h"
#include "tests/engine/support/DataFolder.h"
#include "tests/support/RecordingDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using engine::Material;
using enginetest::DataFolder;
using enginetest::RecordingDevice;

// Tests materials from two sides. Small XML documents go through a MaterialProxy, and the
// resulting fields or the thrown message are compared with a table. Materials built in code are
// applied to a recording device, which logs calls as text; small helpers write the expected log in
// the same form, so order counts as well as content. The apply tests reach the device through the
// global g_device, which their fixture swaps and puts back. Fields become device states when a
// state block is recorded, and later applies replay that block.
void expectColor(const Color& actual, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(actual.r, r);
    EXPECT_FLOAT_EQ(actual.g, g);
    EXPECT_FLOAT_EQ(actual.b, b);
    EXPECT_FLOAT_EQ(actual.a, a);
}

void expectColorEq(const Color& actual, const Color& expected) {
    expectColor(actual, expected.r, expected.g, expected.b, expected.a);
}

// Compares with defaultMaterial rather than with literals; the test below pins those values
// themselves. The state block is part of it because loading must not record one. It also serves
// directly as the check of two table entries.
void expectDefaults(const Material& m) {
    expectColorEq(m.emissive, defaultMaterial.emissive);
    expectColorEq(m.ambient, defaultMaterial.ambient);
    expectColorEq(m.diffuse, defaultMaterial.diffuse);
    expectColorEq(m.specular, defaultMaterial.specular);
    EXPECT_EQ(m.power, defaultMaterial.power);
    EXPECT_EQ(m.shinyness, defaultMaterial.shinyness);
    EXPECT_EQ(m.texture, nullptr);
    EXPECT_EQ(m.envmap, nullptr);
    EXPECT_EQ(m.lighting, defaultMaterial.lighting);
    EXPECT_EQ(m.zbufferMode, defaultMaterial.zbufferMode);
    EXPECT_EQ(m.zwrite, defaultMaterial.zwrite);
    EXPECT_EQ(m.cullMode, defaultMaterial.cullMode);
    EXPECT_EQ(m.srcBlend, defaultMaterial.srcBlend);
    EXPECT_EQ(m.dstBlend, defaultMaterial.dstBlend);
    EXPECT_EQ(m.stateBlock, nullptr);
}

// The literals guard against a silent change of the defaults, which every comparison in
// expectDefaults would follow. The mode fields hold Direct3D enumerator values as plain ints: 3 is
// counter-clockwise culling, and the blend pair 2 and 1 is one and zero.
TEST(MaterialDefaultsTest, DefaultMaterialHoldsTheDocumentedValues) {
    expectColor(defaultMaterial.emissive, 0, 0, 0, 0);
    expectColor(defaultMaterial.ambient, 0.1f, 0.1f, 0.1f, 1);
    expectColor(defaultMaterial.diffuse, 1, 1, 1, 1);
    expectColor(defaultMaterial.specular, 0, 0, 0, 0);
    EXPECT_EQ(defaultMaterial.power, 1.0f);
    EXPECT_EQ(defaultMaterial.shinyness, 0.0f);
    EXPECT_TRUE(defaultMaterial.lighting);
    EXPECT_EQ(defaultMaterial.zbufferMode, 1);
    EXPECT_TRUE(defaultMaterial.zwrite);
    EXPECT_EQ(defaultMaterial.cullMode, 3);
    EXPECT_EQ(defaultMaterial.srcBlend, 2);
    EXPECT_EQ(defaultMaterial.dstBlend, 1);

    // Halves x and y and then adds 0.5 from the last row, which brings a reflection vector's range
    // of -1 to 1 into texture coordinates of 0 to 1: -1 * 0.5 + 0.5 = 0 and 1 * 0.5 + 0.5 = 1.
    const float expected[4][4] = {
        {0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(envMapTransform.m[i][j], expected[i][j]) << i << "," << j;
        }
    }
}

// One document and the check to run on the material loaded from it; the description appears in the
// trace when a check fails.
struct FileCase {
    const char* what;
    const char* xml;
    std::function<void(const Material&)> check;
};

// Elements are applied in document order to a material that starts from the defaults. Colour
// elements set all their components, while cull and blend touch what their attributes name.
TEST(MaterialFileTest, ElementsSetTheirFields) {
    const FileCase cases[] = {
        {"a root without children gives the defaults", "<material/>", expectDefaults},
        {"a document with no element at all gives the defaults", "<!-- nothing here -->",
         expectDefaults},
        {"the root's name and attributes are not examined",
         "<anything cull=\"bad\"><cull mode=\"cw\"/></anything>",
         [](const Material& m) { EXPECT_EQ(m.cullMode, 2); }},
        {"an empty emissive element is opaque white", "<m><emissive/></m>",
         [](const Material& m) { expectColor(m.emissive, 1, 1, 1, 1); }},
        {"colour components read like atof",
         "<m><ambient r=\"2.5e1\" g=\" 7x\" b=\"abc\" a=\"-0.5\"/></m>",
         [](const Material& m) { expectColor(m.ambient, 25, 7, 0, -0.5f); }},
        {"a later element overrides an earlier one",
         "<m><diffuse r=\"0.1\" g=\"0.2\" b=\"0.3\" a=\"0.4\"/><diffuse g=\"0\"/></m>",
         [](const Material& m) { expectColor(m.diffuse, 1, 0, 1, 1); }},
        {"specular with only r resets shinyness and power",
         "<m><specular r=\"0.5\" shinyness=\"4\" power=\"9\"/><specular r=\"0.25\"/></m>",
         [](const Material& m) {
             // Nothing is kept from the first element: g, b and a fall back to 1, shinyness to 0
             // and power to 1.
             expectColor(m.specular, 0.25f, 1, 1, 1);
             EXPECT_EQ(m.shinyness, 0.0f);
             EXPECT_EQ(m.power, 1.0f);
         }},
        {"specular with shinyness and power",
         "<m><specular r=\"0\" g=\"0.5\" b=\"1\" a=\"0\" shinyness=\"3\" power=\"16\"/></m>",
         [](const Material& m) {
             expectColor(m.specular, 0, 0.5f, 1, 0);
             EXPECT_EQ(m.shinyness, 3.0f);
             EXPECT_EQ(m.power, 16.0f);
         }},
        {"zbuffer mode false turns the test off and leaves writing on",
         "<m><zbuffer mode=\"false\"/></m>",
         [](const Material& m) {
             // The mode attribute governs the depth test and the test attribute governs depth
             // writes, so switching one off leaves the other alone.
             EXPECT_EQ(m.zbufferMode, 0);
             EXPECT_TRUE(m.zwrite);
         }},
        {"zbuffer test other than false leaves writing on",
         "<m><zbuffer mode=\"usew\" test=\"no\"/></m>",
         [](const Material& m) {
             // The test attribute is compared with the exact word false; "no" counts as true.
             EXPECT_EQ(m.zbufferMode, 2);
             EXPECT_TRUE(m.zwrite);
         }},
        {"zbuffer test false turns writing off, mode unchanged", "<m><zbuffer test=\"false\"/></m>",
         [](const Material& m) {
             EXPECT_EQ(m.zbufferMode, 1);
             EXPECT_FALSE(m.zwrite);
         }},
        {"every zbuffer element sets zwrite",
         "<m><zbuffer test=\"false\"/><zbuffer mode=\"true\"/></m>",
         [](const Material& m) {
             // The second element has no test attribute, and that alone switches writing back on
             // after the first one switched it off.
             EXPECT_EQ(m.zbufferMode, 1);
             EXPECT_TRUE(m.zwrite);
         }},
        {"cull none", "<m><cull mode=\"none\"/></m>",
         [](const Material& m) { EXPECT_EQ(m.cullMode, 1); }},
        {"cull without mode changes nothing", "<m><cull mode=\"cw\"/><cull/></m>",
         [](const Material& m) { EXPECT_EQ(m.cullMode, 2); }},
        {"blend pair", "<m><blend srcblend=\"srcalpha\" dstblend=\"invsrcalpha\"/></m>",
         [](const Material& m) {
             // The values are one more than the position in the name list of the next test:
             // srcalpha is at index 4, invsrcalpha at 5.
             EXPECT_EQ(m.srcBlend, 5);
             EXPECT_EQ(m.dstBlend, 6);
         }},
        {"blend with only dstblend", "<m><blend dstblend=\"invblendfactor\"/></m>",
         [](const Material& m) {
             // The source factor keeps its default, since its attribute is absent.
             EXPECT_EQ(m.srcBlend, 2);
             EXPECT_EQ(m.dstBlend, 15);
         }},
        {"comments, text, unknown elements and grandchildren are skipped",
         "<m><!--cull-->text<unknown><cull mode=\"bad\"/></unknown>"
         "<Cull mode=\"bad\"/><cull mode=\"none\"><cull mode=\"bad\"/></cull></m>",
         [](const Material& m) { EXPECT_EQ(m.cullMode, 1); }},
        {"texture and envmap without a file change nothing", "<m><texture/><envmap/></m>",
         [](const Material& m) {
             // Without a file attribute no texture is requested, so the case needs no picture in
             // the folder.
             EXPECT_EQ(m.texture, nullptr);
             EXPECT_EQ(m.envmap, nullptr);
         }},
    };
    DataFolder data;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        data.write("case.xml", c.xml);
        // A new proxy in each round lets the previous material go, so the rewritten case.xml is
        // read again instead of being served from an earlier load.
        engine::MaterialProxy proxy;
        Material* material = nullptr;
        try {
            material = proxy.get("case.xml");
        } catch (const std::string& error) {
            // Loading errors arrive as strings. Catching them here reports the case and lets the
            // remaining ones run.
            ADD_FAILURE() << error;
            continue;
        }
        ASSERT_NE(material, nullptr);
        c.check(*material);
    }
}

// Walks the names forwards for the source factor and backwards for the destination, so both
// attributes see all 15 names in 15 files.
TEST(MaterialFileTest, EveryBlendFactorName) {
    // The order is part of the test: a name's index plus one is its expected Direct3D value, so
    // entries must not be moved.
    const char* names[] = {
        "zero",        "one",          "srccolor",        "invsrccolor", "srcalpha",
        "invsrcalpha", "destalpha",    "invdestalpha",    "destcolor",   "invdestcolor",
        "srcalphasat", "bothsrcalpha", "bothinvsrcalpha", "blendfactor", "invblendfactor"};
    DataFolder data;
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(names[i]);
        // At i = 4 the source is srcalpha, expected as 5, and the destination is names[10],
        // srcalphasat, expected as 11.
        data.write("blend.xml", std::string("<m><blend srcblend=\"") + names[i] + "\" dstblend=\"" +
                                    names[14 - i] + "\"/></m>");
        engine::MaterialProxy proxy;
        Material* material = proxy.get("blend.xml");
        EXPECT_EQ(material->srcBlend, i + 1);
        EXPECT_EQ(material->dstBlend, 15 - i);
    }
}

// Compares whole messages: a first line with the file name, then the cause. Attribute values are
// matched with case, so "CCW" and "True" are errors. XML errors carry the line number the parser
// reports, which is 0 for an empty document.
TEST(MaterialFileTest, FailuresGiveTheirMessages) {
    struct Case {
        const char* what;
        // Null and an empty string are different cases: the first writes no file, the second
        // writes one with no content.
        const char* xml; // null: no file at all
        const char* expected;
    };
    const Case cases[] = {
        {"missing file", nullptr, "Failed to load case.xml\nFile not found"},
        {"cull mode in capitals", "<m><cull mode=\"CCW\"/></m>",
         "Failed to load case.xml\ninvalid cull mode"},
        {"unknown zbuffer mode", "<m><zbuffer mode=\"True\"/></m>",
         "Failed to load case.xml\ninvalid zbuffer mode"},
        {"empty zbuffer mode", "<m><zbuffer mode=\"\"/></m>",
         "Failed to load case.xml\ninvalid zbuffer mode"},
        {"unknown srcblend", "<m><blend srcblend=\"One\" dstblend=\"zero\"/></m>",
         "Failed to load case.xml\ninvalid srcblend"},
        {"good srcblend, bad dstblend", "<m><blend srcblend=\"one\" dstblend=\"nothing\"/></m>",
         "Failed to load case.xml\ninvalid dstblend"},
        {"a failure after good elements", "<m><diffuse/><cull mode=\"cw\"/><cull mode=\"x\"/></m>",
         "Failed to load case.xml\ninvalid cull mode"},
        {"malformed XML on line 3", "<m>\n<cull mode=\"cw\"/>\n<diffuse r=\"1\" <\n</m>\n",
         "Failed to load case.xml\nline 3: Error reading Attributes."},
        {"duplicate attribute on line 3", "<m>\n<cull/>\n<diffuse r=\"1\" r=\"2\"/>\n</m>\n",
         "Failed to load case.xml\nline 3: Error parsing Element."},
        {"mismatched end tag on line 2", "<m>\n<cull></m>\n",
         "Failed to load case.xml\nline 2: Error reading end tag."},
        {"empty file", "", "Failed to load case.xml\nline 0: Error document empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so the missing file cannot be found as a leftover of
        // another case.
        DataFolder data;
        if (c.xml != nullptr) {
            data.write("case.xml", c.xml);
        }
        engine::MaterialProxy proxy;
        try {
            proxy.get("case.xml");
            ADD_FAILURE() << "no exception";
        } catch (const std::string& message) {
            EXPECT_EQ(message, c.expected);
        }
    }
}

// Builds that many open tags, the inner text and the matching end tags, all on one line: nested(2)
// gives "<a><a></a></a>".
std::string nested(int levels, const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += "<a>";
    }
    text += inner;
    for (int i = 0; i < levels; ++i) {
        text += "</a>";
    }
    return text;
}

// Nesting depth is checked ahead of the parser, because very deep input would exhaust its stack.
// The limit is 256 open elements: the root plus nested(255) loads, the root plus nested(256) is
// refused, and the message names the line where the limit is passed.
TEST(MaterialFileTest, DeeplyNestedDocumentsAreRejectedBeforeParsing) {
    struct Case {
        const char* what;
        std::string xml;
        const char* expected; // null: loads
    };
    // Holds 3000 opening tags that are not elements. Counting even one of the three kinds would
    // pass the limit after 256 rounds, although the real depth is two.
    const std::string manyComments = [] {
        std::string text = "<m>";
        for (int i = 0; i < 1000; ++i) {
            text += "<!-- <a> --><![CDATA[<a>]]><?pi <a>?>";
        }
        return text + "<cull mode=\"cw\"/></m>";
    }();
    // Has a tag inside double quotes and an element end inside single quotes. A scan that ignored
    // either kind of quoting could miscount, and 1000 repetitions would carry a steady error past
    // the limit.
    const std::string quotedBrackets = [] {
        std::string text = "<m>";
        for (int i = 0; i < 1000; ++i) {
            text += "<x v=\"<a>\" w='/>'/>";
        }
        return text + "</m>";
    }();
    const Case cases[] = {
        {"nesting that would overflow the parser's stack", nested(100000),
         "Failed to load case.xml\nline 1: Elements nested too deeply."},
        {"one level too deep, on its own line", "<m>\n" + nested(256) + "\n</m>",
         "Failed to load case.xml\nline 2: Elements nested too deeply."},
        {"stray end tags do not hide later nesting",
         [] {
             // If end tags were simply subtracted, 1000 of them would bring the depth to -1000 and
             // the nesting after them just back to 0. The refusal shows that stray end tags give
             // no such credit.
             std::string text;
             for (int i = 0; i < 1000; ++i) {
                 text += "</a>";
             }
             return text + nested(1000);
         }(),
         "Failed to load case.xml\nline 1: Elements nested too deeply."},
        {"the deepest nesting accepted", "<m>" + nested(255) + "</m>", nullptr},
        {"tags inside comments, CDATA and instructions do not count", manyComments, nullptr},
        {"brackets inside quoted values do not count", quotedBrackets, nullptr},
    };
    DataFolder data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.write("case.xml", c.xml);
        engine::MaterialProxy proxy;
        try {
            proxy.get("case.xml");
            // Getting here means the document loaded, which is right for entries without an
            // expected message.
            EXPECT_EQ(c.expected, nullptr) << "loaded";
        } catch (const std::string& message) {
            // Fatal, because the comparison below must not be given a null C string.
            ASSERT_NE(c.expected, nullptr) << message;
            EXPECT_EQ(message, c.expected);
        }
    }
}

// A texture of the tests' own that counts its releases.
class CountingTexture : public IDirect3DTexture9 {
public:
    // Starts at 1 for the reference held by whoever created the object.
    int refs = 1;
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // Counts down without deleting anything, so instances can live on the stack of a test.
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    DWORD GetLevelCount() override { return 1; }
    // The texture has no pixels: asking for a level's description or locking it fails.
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
};

// Writes a call as the recording device logs it, with the state and value as decimal numbers. The
// three helpers below do so for texture stages, samplers and textures.
std::string rs(D3DRENDERSTATETYPE state, DWORD value) {
    return "SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")";
}
std::string tss(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return "SetTextureStageState(" + std::to_string(stage) + "," + std::to_string(type) + "," +
           std::to_string(value) + ")";
}
std::string ss(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return "SetSamplerState(" + std::to_string(sampler) + "," + std::to_string(type) + "," +
           std::to_string(value) + ")";
}
// The log tells whether a texture was set, not which one; identity is checked through
// device.textures instead.
std::string tex(DWORD stage, bool set) {
    return "SetTexture(" + std::to_string(stage) + "," + (set ? "texture" : "null") + ")";
}

// The states that follow the blending calls in a block, in their recorded order. It fits materials
// with lighting on, as switching lighting off records an extra call in the middle of this list.
std::vector<std::string> commonStates(const Material& m) {
    return {rs(D3DRS_CULLMODE, static_cast<DWORD>(m.cullMode)),
            rs(D3DRS_ZENABLE, static_cast<DWORD>(m.zbufferMode)),
            rs(D3DRS_ZWRITEENABLE, m.zwrite ? 1 : 0),
            rs(D3DRS_NORMALIZENORMALS, 1),
            rs(D3DRS_COLORVERTEX, 1),
            rs(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL),
            rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu)};
}

// Expected calls for the base texture: its colour is multiplied with the current colour, which on
// stage 0 is the lit vertex colour, and its alpha with the diffuse alpha.
std::vector<std::string> baseTextureStage() {
    return {tss(0, D3DTSS_TEXCOORDINDEX, 0),
            tss(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
            tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
            tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
            tss(0, D3DTSS_COLORARG2, D3DTA_CURRENT),
            tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
            tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
            tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
            ss(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
            ss(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
            tex(0, true)};
}

// Expected calls for the environment map on stage s, which is 0 when it is alone and 1 above a
// base texture. Its colour is added to what came before, while the alpha argument passes the
// earlier alpha through. The logged SetTransform has no matrix in it; a separate test compares the
// matrix.
std::vector<std::string> envMapStage(DWORD s) {
    return {tss(s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR),
            tss(s, D3DTSS_COLOROP, D3DTOP_ADD),
            tss(s, D3DTSS_COLORARG1, D3DTA_TEXTURE),
            tss(s, D3DTSS_COLORARG2, D3DTA_CURRENT),
            tss(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2),
            "SetTransform(" + std::to_string(D3DTS_TEXTURE0) + ")",
            tss(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
            tss(s, D3DTSS_ALPHAARG1, D3DTA_CURRENT),
            ss(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
            ss(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP),
            tex(s, true)};
}

// Expected calls for the first unused stage. Disabling its colour operation ends the texture
// cascade there, so leftovers from another material on this or later stages do not show.
std::vector<std::string> closedStage(DWORD s) {
    return {tss(s, D3DTSS_COLOROP, D3DTOP_DISABLE), tss(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE),
            tex(s, false)};
}

// Joins the parts in the order given, which matters because the logs are compared element by
// element.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class MaterialApplyTest : public ::testing::Test {
protected:
    // Materials use the global device, so it is replaced for the test and restored in TearDown;
    // otherwise later tests would be left with a pointer to a destroyed device. Materials local to
    // a test body are released before that.
    void SetUp() override {
        saved = g_device;
        g_device = &device;
    }
    void TearDown() override { g_device = saved; }

    RecordingDevice device;
    IDirect3DDevice9* saved = nullptr;
};

// Calls recordStateBlock directly and compares the complete list of recorded calls, order
// included, for each combination of blending, lighting and textures.
TEST_F(MaterialApplyTest, StateBlockHoldsTheStatesOfTheMaterial) {
    CountingTexture baseTexture, envTexture;
    engine::Texture base, env;
    base.d3dTexture = &baseTexture;
    env.d3dTexture = &envTexture;

    // A case changes a default material and then builds the expected log from it, so shared states
    // such as culling follow the material's own fields.
    struct Case {
        const char* what;
        std::function<void(Material&)> setUp;
        std::function<std::vector<std::string>(const Material&)> expected;
    };
    const Case cases[] = {
        {"defaults: blending off, stage 0 closed", [](Material&) {},
         [](const Material& m) {
             // The default pair, one and zero, amounts to no blending: the block switches it off
             // and records no factors.
             return concat({{rs(D3DRS_ALPHABLENDENABLE, 0)}, commonStates(m), closedStage(0)});
         }},
        {"any pair but one/zero sets both factors and blends",
         [](Material& m) {
             m.srcBlend = D3DBLEND_ONE;
             m.dstBlend = D3DBLEND_ONE;
         },
         [](const Material& m) {
             // One and one is additive, so both factors are recorded ahead of the switch that
             // turns blending on.
             return concat(
                 {{rs(D3DRS_SRCBLEND, 2), rs(D3DRS_DESTBLEND, 2), rs(D3DRS_ALPHABLENDENABLE, 1)},
                  commonStates(m),
                  closedStage(0)});
         }},
        {"lighting off is recorded, depth and culling as set",
         [](Material& m) {
             // Lighting is recorded when it is off; the other cases expect no lighting call.
             m.lighting = false;
             m.cullMode = D3DCULL_NONE;
             m.zbufferMode = D3DZB_FALSE;
             m.zwrite = false;
         },
         [](const Material&) {
             // Written out in full because the lighting call sits between culling and the depth
             // test, where commonStates has no place for it.
             return concat(
                 {{rs(D3DRS_ALPHABLENDENABLE, 0), rs(D3DRS_CULLMODE, 1), rs(D3DRS_LIGHTING, 0),
                   rs(D3DRS_ZENABLE, 0), rs(D3DRS_ZWRITEENABLE, 0), rs(D3DRS_NORMALIZENORMALS, 1),
                   rs(D3DRS_COLORVERTEX, 1), rs(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL),
                   rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu)},
                  closedStage(0)});
         }},
        {"base texture on stage 0, stage 1 closed", [&](Material& m) { m.texture = &base; },
         [](const Material& m) {
             return concat({{rs(D3DRS_ALPHABLENDENABLE, 0)},
                            commonStates(m),
                            baseTextureStage(),
                            closedStage(1)});
         }},
        {"environment map alone on stage 0, stage 1 closed", [&](Material& m) { m.envmap = &env; },
         [](const Material& m) {
             // The environment map moves down to stage 0 when there is no base texture, and
             // closing starts at stage 1.
             return concat({{rs(D3DRS_ALPHABLENDENABLE, 0)},
                            commonStates(m),
                            envMapStage(0),
                            closedStage(1)});
         }},
        {"both: environment map on stage 1, stage 2 closed",
         [&](Material& m) {
             m.texture = &base;
             m.envmap = &env;
         },
         [](const Material& m) {
             // The stage after the last used one is closed, here stage 2.
             return concat({{rs(D3DRS_ALPHABLENDENABLE, 0)},
                            commonStates(m),
                            baseTextureStage(),
                            envMapStage(1),
                            closedStage(2)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Material material;
        c.setUp(material);
        material.recordStateBlock();
        ASSERT_EQ(device.stateBlocks.size(), 1u);
        EXPECT_EQ(device.stateBlocks[0]->recordedCalls, c.expected(material));
        EXPECT_EQ(material.stateBlock, device.stateBlocks[0].get());
        // The device owns the recorded blocks, so clearing the list destroys this one and leaves
        // index 0 free for the next case. The material's pointer is cleared right after it, or its
        // destructor would release a destroyed block.
        device.stateBlocks.clear();
        material.stateBlock = nullptr;
    }
    // Detaches the stack textures, so that base and env have nothing to release when they go out
    // of scope.
    base.d3dTexture = nullptr;
    env.d3dTexture = nullptr;
}

// Completes the block test, whose log shows that a transform was set but not its values: the 16
// elements must equal envMapTransform.
TEST_F(MaterialApplyTest, EnvironmentMapTransformIsSetForStageZero) {
    CountingTexture envTexture;
    engine::Texture env;
    env.d3dTexture = &envTexture;
    Material material;
    material.envmap = &env;
    material.apply(true, true);
    const D3DMATRIX& set = device.transforms[D3DTS_TEXTURE0];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(set.m[i][j], envMapTransform.m[i][j]);
        }
    }
    // Also checks which texture was bound: the map itself on stage 0, nothing on stage 1.
    EXPECT_EQ(device.textures[0], &envTexture);
    EXPECT_EQ(device.textures[1], nullptr);
    env.d3dTexture = nullptr;
}

// Follows two applies of one material. The first sets the material, records the block and replays
// it; the second must set the material again and replay the same block without recording.
TEST_F(MaterialApplyTest, ApplySetsTheMaterialAndReplaysOneRecordedBlock) {
    Material material;
    material.ambient = {0.2f, 0.3f, 0.4f, 0.9f};
    material.emissive = {0.5f, 0.6f, 0.7f, 0.8f};
    material.diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    material.specular = {0.5f, 0.25f, 1.0f, 0.7f};
    material.shinyness = 2.0f;
    material.power = 8.0f;
    material.cullMode = D3DCULL_CW;

    material.apply(true, true);
    // Looks at both ends of the log; the calls between them belong to the recording, which the
    // block test compares in full.
    const std::vector<std::string> first(device.calls.begin(), device.calls.begin() + 3);
    EXPECT_EQ(first, (std::vector<std::string>{rs(D3DRS_SPECULARENABLE, 1), "SetMaterial",
                                               "BeginStateBlock"}));
    const std::vector<std::string> last(device.calls.end() - 3, device.calls.end());
    EXPECT_EQ(last, (std::vector<std::string>{"EndStateBlock", "StateBlock::Apply",
                                              rs(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL)}));
    const D3DMATERIAL9& m = device.material;
    EXPECT_EQ(m.Ambient.r, 0.2f);
    EXPECT_EQ(m.Ambient.g, 0.3f);
    EXPECT_EQ(m.Ambient.b, 0.4f);
    // Ambient and emissive alpha reach the device as 0 although the fields hold 0.9 and 0.8.
    // Diffuse alpha is passed on unchanged.
    EXPECT_EQ(m.Ambient.a, 0.0f);
    EXPECT_EQ(m.Emissive.r, 0.5f);
    EXPECT_EQ(m.Emissive.a, 0.0f);
    EXPECT_EQ(m.Diffuse.g, 0.2f);
    EXPECT_EQ(m.Diffuse.a, 0.4f);
    // Specular is multiplied by the shinyness of 2: 0.5, 0.25 and 1 become 1, 0.5 and 2, with no
    // clamping at 1. Its alpha is set to 0.
    EXPECT_EQ(m.Specular.r, 1.0f);
    EXPECT_EQ(m.Specular.g, 0.5f);
    EXPECT_EQ(m.Specular.b, 2.0f);
    EXPECT_EQ(m.Specular.a, 0.0f);
    EXPECT_EQ(m.Power, 8.0f);
    // Culling is no direct call of apply; it gets here through the replayed block.
    EXPECT_EQ(device.renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_CW));

    // A later change of the fields does not reach the recorded block.
    material.cullMode = D3DCULL_NONE;
    // Empties the call log but keeps the recorded blocks, so what follows shows the second apply
    // alone.
    device.calls.clear();
    material.apply(true, true);
    EXPECT_EQ(device.stateBlocks.size(), 1u);
    // One replay for each apply, both on the first block.
    EXPECT_EQ(device.stateBlocks[0]->applies, 2);
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{rs(D3DRS_SPECULARENABLE, 1), "SetMaterial",
                                        "StateBlock::Apply", rs(D3DRS_SPECULARMATERIALSOURCE, 0)}));
    // The field now says none, yet the device still gets clockwise culling: a changed field needs
    // recordStateBlock to take effect.
    EXPECT_EQ(device.renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_CW));
}

// The two arguments of apply choose colour groups, and a group left out is sent as black.
// Highlights need both the diffuse and specular group and a shinyness above a tiny threshold.
TEST_F(MaterialApplyTest, ColourGroupsAndHighlightsFollowTheArguments) {
    struct Case {
        const char* what;
        float shinyness;
        bool ambientEmissive;
        bool diffuseSpecular;
        DWORD specularEnable;
        float specularRed;
        float ambientRed;
        float diffuseRed;
    };
    // The threshold lies between 1e-21 and 1e-19. Below it highlights are off, but the scaled
    // colour is still sent: 0.5 * 1e-21. With shinyness 3 and the group chosen, red is 0.5 * 3 =
    // 1.5; without the group it is 0.
    const Case cases[] = {
        {"default shinyness gives black specular", 0.0f, true, true, 0, 0.0f, 0.25f, 0.75f},
        {"just below the threshold", 1e-21f, true, true, 0, 0.5e-21f, 0.25f, 0.75f},
        {"just above the threshold", 1e-19f, true, true, 1, 0.5e-19f, 0.25f, 0.75f},
        {"no diffuse and specular group", 3.0f, true, false, 0, 0.0f, 0.25f, 0.0f},
        {"no ambient and emissive group", 3.0f, false, true, 1, 1.5f, 0.0f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Material material;
        material.ambient = {0.25f, 0.25f, 0.25f, 1.0f};
        material.diffuse = {0.75f, 0.75f, 0.75f, 1.0f};
        material.specular = {0.5f, 0.5f, 0.5f, 1.0f};
        material.shinyness = c.shinyness;
        // Lets front() below be the first call of this apply rather than of an earlier case.
        device.calls.clear();
        material.apply(c.ambientEmissive, c.diffuseSpecular);
        EXPECT_EQ(device.calls.front(), rs(D3DRS_SPECULARENABLE, c.specularEnable));
        // The product with shinyness may be rounded, so it gets the tolerant comparison; 0.25 and
        // 0.75 are exact in binary and are compared exactly.
        EXPECT_FLOAT_EQ(device.material.Specular.r, c.specularRed);
        EXPECT_EQ(device.material.Ambient.r, c.ambientRed);
        EXPECT_EQ(device.material.Diffuse.r, c.diffuseRed);
    }
}

// A material owns one reference to its block. Recording again must drop the old block, and
// destroying the material must drop the current one.
TEST_F(MaterialApplyTest, StateBlockIsReleasedOnRecordingAgainAndWithTheMaterial) {
    {
        Material material;
        material.recordStateBlock();
        material.recordStateBlock();
        ASSERT_EQ(device.stateBlocks.size(), 2u);
        // The device keeps block objects after their count reaches 0, which is why the counts can
        // still be read here and after the scope.
        EXPECT_EQ(device.stateBlocks[0]->refs, 0);
        EXPECT_EQ(device.stateBlocks[1]->refs, 1);
    }
    EXPECT_EQ(device.stateBlocks[1]->refs, 0);
}

// Loading fills fields and nothing more, even for a file that asks for blending. The block is
// recorded later, at the first apply.
TEST_F(MaterialApplyTest, LoadingMakesNoDeviceCall) {
    DataFolder data;
    data.write("plain.xml",
               "<m><diffuse r=\"0.5\"/><blend srcblend=\"one\" dstblend=\"one\"/></m>");
    engine::MaterialProxy proxy;
    Material* material = proxy.get("plain.xml");
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(material->stateBlock, nullptr);
}

} // namespace
