// Reading a colour element's four attributes.
#include "engine/render/ColorReader.h"

#include <tinyxml.h>

#include <cstdlib>

namespace {

// Fills a colour from an XML element's attributes; text that is present but not numeric gives
// atof's 0, not the fallback.
float attributeOr(const TiXmlElement* element, const char* name, float fallback) {
    const char* text = element->Attribute(name);
    return text != nullptr ? static_cast<float>(std::atof(text)) : fallback;
}

} // namespace

void readColor(const TiXmlNode* node, Color& colour) {
    const TiXmlElement* element = node != nullptr ? node->ToElement() : nullptr;
    // ToElement gives null for comments and text, so those nodes stop here too.
    if (element == nullptr) {
        return;
    }
    colour.r = attributeOr(element, "r", 1.0f);
    colour.g = attributeOr(element, "g", 1.0f);
    colour.b = attributeOr(element, "b", 1.0f);
    colour.a = attributeOr(element, "a", 1.0f);
}
