// Reading pose elements and position keys.
#include "engine/scene/TransformReader.h"

#include <tinyxml.h>

#include <cstdlib>

namespace {

// The fallback covers only an absent attribute: text that atof can't parse, even an empty value,
// reads as 0, so a scale of x="abc" gives 0 and not 1.
float attributeOr(const TiXmlElement* element, const char* name, float fallback) {
    const char* text = element->Attribute(name);
    return text != nullptr ? static_cast<float>(std::atof(text)) : fallback;
}

// Folds a null node and a non-element node, such as text or a comment, into one null result, so
// each reader needs a single check before it touches its destination.
const TiXmlElement* asElement(const TiXmlNode* node) {
    return node != nullptr ? node->ToElement() : nullptr;
}

} // namespace

void readVector3(const TiXmlNode* node, float fallback, Vector3& destination) {
    const TiXmlElement* element = asElement(node);
    if (element == nullptr) {
        return;
    }
    destination.x = attributeOr(element, "x", fallback);
    destination.y = attributeOr(element, "y", fallback);
    destination.z = attributeOr(element, "z", fallback);
}

void readQuaternion(const TiXmlNode* node, Quaternion& destination) {
    const TiXmlElement* element = asElement(node);
    if (element == nullptr) {
        return;
    }
    Quaternion q{attributeOr(element, "x", 0.0f), attributeOr(element, "y", 0.0f),
                 attributeOr(element, "z", 0.0f), attributeOr(element, "w", 1.0f)};
    // q and -q give the same matrix, since Transform::toMatrix uses only products of two
    // components; (0, 0, 0.6, -0.8) becomes (0, 0, -0.6, 0.8).
    if (q.w < 0.0f) { // negative zero is not negative
        q = {-q.x, -q.y, -q.z, -q.w};
    }
    destination = q;
}

// Fields whose element is absent keep their earlier values. If an element is repeated, the last
// one sets the vector or quaternion, while position keys from all of them accumulate.
void readTransform(const TiXmlNode* node, Transform& destination) {
    const TiXmlElement* element = asElement(node);
    if (element == nullptr) {
        return;
    }
    for (const TiXmlNode* child = element->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const TiXmlElement* pose = child->ToElement();
        if (pose == nullptr) {
            continue;
        }
        const std::string& name = pose->ValueStr();
        if (name == "position") {
            readVector3(pose, 0.0f, destination.position);
            // Every element child is a key, whatever its name; a missing attribute reads as 0.
            for (const TiXmlElement* key = pose->FirstChildElement(); key != nullptr;
                 key = key->NextSiblingElement()) {
                destination.positionKeys.push_back(
                    {attributeOr(key, "time", 0.0f),
                     {attributeOr(key, "x", 0.0f), attributeOr(key, "y", 0.0f),
                      attributeOr(key, "z", 0.0f)}});
            }
        } else if (name == "rotation") {
            readQuaternion(pose, destination.rotation);
        } else if (name == "scale") {
            // The fallback of 1 leaves an unnamed axis unscaled: y="2" alone gives (1, 2, 1),
            // where 0 would flatten the node.
            readVector3(pose, 1.0f, destination.scale);
        }
    }
}
