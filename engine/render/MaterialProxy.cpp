// Loading a material file: the root element's children set colours, depth, culling, blending
// and textures, each occurrence in document order. Touches the data file layer (through the
// XML reader) and the texture proxy; no device call.
#include "engine/render/MaterialProxy.h"

#include "engine/render/ColorReader.h"
#include "engine/render/XmlDataFile.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace engine {

namespace {

// Builds a material by starting from its defaults and letting each child element of the root
// overwrite the fields it names, so a later element wins over an earlier one. Enumerated
// attributes are looked up in tables that pair a text with a Direct3D constant, and the match is
// written straight into the material. A unique_ptr owns the material until load ends, so a text
// thrown midway frees it, and ResourceProxy::get puts the material's name in front of that text.
struct NamedValue {
    const char* text;
    std::int32_t value;
};

// Texts of "zbuffer" "mode".
constexpr NamedValue kZBufferModes[] = {
    {"false", D3DZB_FALSE}, {"true", D3DZB_TRUE}, {"usew", D3DZB_USEW}};

// Texts of "cull" "mode".
constexpr NamedValue kCullModes[] = {
    {"none", D3DCULL_NONE}, {"cw", D3DCULL_CW}, {"ccw", D3DCULL_CCW}};

// Texts of "blend" "srcblend" and "dstblend".
constexpr NamedValue kBlendFactors[] = {
    {"zero", D3DBLEND_ZERO},
    {"one", D3DBLEND_ONE},
    {"srccolor", D3DBLEND_SRCCOLOR},
    {"invsrccolor", D3DBLEND_INVSRCCOLOR},
    {"srcalpha", D3DBLEND_SRCALPHA},
    {"invsrcalpha", D3DBLEND_INVSRCALPHA},
    {"destalpha", D3DBLEND_DESTALPHA},
    {"invdestalpha", D3DBLEND_INVDESTALPHA},
    {"destcolor", D3DBLEND_DESTCOLOR},
    {"invdestcolor", D3DBLEND_INVDESTCOLOR},
    {"srcalphasat", D3DBLEND_SRCALPHASAT},
    {"bothsrcalpha", D3DBLEND_BOTHSRCALPHA},
    {"bothinvsrcalpha", D3DBLEND_BOTHINVSRCALPHA},
    {"blendfactor", D3DBLEND_BLENDFACTOR},
    {"invblendfactor", D3DBLEND_INVBLENDFACTOR},
};

// Sets `field` from the attribute when it is present; an unknown text throws `error`.
template <std::size_t N>
void readEnumeration(const TiXmlElement* element, const char* attribute,
                     const NamedValue (&table)[N], const char* error, std::int32_t& field) {
    const char* text = element->Attribute(attribute);
    if (text == nullptr) {
        return;
    }
    for (const NamedValue& entry : table) {
        // The match is exact and case-sensitive: "cw" gives D3DCULL_CW, but "CW" or an empty
        // attribute matches no entry and reaches the throw.
        if (std::strcmp(text, entry.text) == 0) {
            field = entry.value;
            return;
        }
    }
    throw std::string(error);
}

// The fallback stands in only for a missing attribute; a text with no leading number makes atof
// return 0, so a power of "high" gives 0, not 1.
float attributeOr(const TiXmlElement* element, const char* name, float fallback) {
    const char* text = element->Attribute(name);
    return text != nullptr ? static_cast<float>(std::atof(text)) : fallback;
}

} // namespace

Material* MaterialProxy::load(std::string name) {
    // The document owns the texts that Attribute returns, so it must outlive the loop below.
    TiXmlDocument document;
    parseXmlDataFile(name, document);

    auto material = std::make_unique<Material>();
    const TiXmlElement* root = document.FirstChildElement();
    if (root == nullptr) {
        return material.release(); // no element at all: the defaults
    }
    for (const TiXmlNode* child = root->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        // Comments and plain text are child nodes too; ToElement returns null for them.
        const TiXmlElement* element = child->ToElement();
        if (element == nullptr) {
            continue;
        }
        const std::string tag = element->ValueStr();
        if (tag == "emissive") {
            readColor(element, material->emissive);
        } else if (tag == "ambient") {
            readColor(element, material->ambient);
        } else if (tag == "diffuse") {
            readColor(element, material->diffuse);
        } else if (tag == "specular") {
            readColor(element, material->specular);
            // Both values are written on every specular element, so a second one without "power"
            // sets an earlier 20 back to 1.
            material->shinyness = attributeOr(element, "shinyness", 0.0f);
            material->power = attributeOr(element, "power", 1.0f);
        } else if (tag == "zbuffer") {
            readEnumeration(element, "mode", kZBufferModes, "invalid zbuffer mode",
                            material->zbufferMode);
            const char* test = element->Attribute("test");
            // Unlike a missing "mode", a missing "test" still writes its field: zwrite becomes
            // true for everything but the exact text "false".
            material->zwrite = !(test != nullptr && std::strcmp(test, "false") == 0);
        } else if (tag == "cull") {
            readEnumeration(element, "mode", kCullModes, "invalid cull mode", material->cullMode);
        } else if (tag == "blend") {
            readEnumeration(element, "srcblend", kBlendFactors, "invalid srcblend",
                            material->srcBlend);
            readEnumeration(element, "dstblend", kBlendFactors, "invalid dstblend",
                            material->dstBlend);
        } else if (tag == "texture" || tag == "envmap") {
            const char* file = element->Attribute("file");
            if (file != nullptr) {
                // The proxy counts one reference in get and the material takes its own through
                // hold. When a repeated element replaces the pointer, the earlier texture stays
                // held until the material is destroyed.
                Texture* texture = material->heldTextures.hold(textureProxy.get(file));
                (tag == "texture" ? material->texture : material->envmap) = texture;
            }
        }
    }
    return material.release();
}

} // namespace engine
