// Reading a scene file. Node elements ("object", "light", "dummy", "camera") nest; each node is
// appended to its list before the nodes inside it, so the lists are in document pre-order.
// Camera targets are resolved by name once the whole file is read. Touches the data file layer
// (through the XML reader) and the mesh proxy; no device call of its own.
#include "engine/scene/SceneProxy.h"

#include "engine/render/ColorReader.h"
#include "engine/render/XmlDataFile.h"
#include "engine/scene/TransformReader.h"

#include <tinyxml.h>

#include <memory>

namespace engine {

namespace {

// What every camera of a scene file starts with.
constexpr float kCameraFov = 60.0f;
constexpr float kCameraAspect = 1.3333334f;
constexpr float kCameraNear = 1.0f;
constexpr float kCameraFar = 2000.0f;
// The light type the reader gives every light.
constexpr std::int32_t kSceneLightType = 1;

std::string nameOf(const TiXmlElement* element) {
    const char* text = element->Attribute("name");
    return text != nullptr ? text : "";
}

} // namespace

Scene* SceneProxy::load(std::string name) {
    TiXmlDocument document;
    parseXmlDataFile(name, document);

    auto scene = std::make_unique<Scene>();
    nodesByName.clear();
    pendingTargets.clear();
    if (const TiXmlElement* root = document.FirstChildElement()) {
        try {
            readNodeChildren(*scene, root, nullptr);
        } catch (...) {
            // The nodes die with the unfinished scene; the tables must not point at them.
            nodesByName.clear();
            pendingTargets.clear();
            throw;
        }
    }
    for (auto& [camera, targetName] : pendingTargets) {
        auto found = nodesByName.find(targetName);
        camera->target = found != nodesByName.end() ? found->second : nullptr;
    }
    return scene.release();
}

void SceneProxy::readNodeChildren(Scene& scene, const TiXmlNode* node, Entity* parent) {
    if (parent != nullptr) {
        readTransform(node, parent->transform);
    }
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (child->ToElement() == nullptr) {
            continue;
        }
        const std::string& tag = child->ValueStr();
        if (tag == "object") {
            readObject(scene, child, parent);
        } else if (tag == "light") {
            readLight(scene, child, parent);
        } else if (tag == "dummy") {
            readDummy(scene, child, parent);
        } else if (tag == "camera") {
            readCamera(scene, child, parent);
        } else if (parent == nullptr && tag == "ambient") {
            readColor(child, scene.ambient);
        }
    }
}

void SceneProxy::readObject(Scene& scene, const TiXmlNode* node, Entity* parent) {
    const TiXmlElement* element = node->ToElement();
    if (element == nullptr) {
        return;
    }
    StaticMesh* mesh = nullptr;
    const char* meshName = element->Attribute("mesh");
    if (meshName != nullptr && meshName[0] != '\0') {
        mesh = scene.heldMeshes.hold(meshProxy.get(meshName));
    }
    auto* object = new Object(mesh, parent);
    scene.objects.push_back(object);
    object->name = nameOf(element);
    nodesByName[object->name] = object;

    const TiXmlElement* pivot = nullptr;
    for (const TiXmlElement* child = element->FirstChildElement("pivot"); child != nullptr;
         child = child->NextSiblingElement("pivot")) {
        pivot = child;
    }
    if (pivot != nullptr) {
        Transform pose; // its keys are discarded with it
        readTransform(pivot, pose);
        object->pivot = pose.toMatrix();
    }
    readNodeChildren(scene, element, object);
}

void SceneProxy::readLight(Scene& scene, const TiXmlNode* node, Entity* parent) {
    const TiXmlElement* element = node->ToElement();
    if (element == nullptr) {
        return;
    }
    auto* light = new Light(kSceneLightType, parent);
    scene.lights.push_back(light);
    light->name = nameOf(element);
    nodesByName[light->name] = light;

    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string& tag = child->ValueStr();
        if (tag == "diffuse") {
            readColor(child, light->diffuse);
        } else if (tag == "ambient") {
            readColor(child, light->ambient);
        } else if (tag == "specular") {
            readColor(child, light->specular);
        }
    }
    readNodeChildren(scene, element, light);
}

void SceneProxy::readDummy(Scene& scene, const TiXmlNode* node, Entity* parent) {
    const TiXmlElement* element = node->ToElement();
    if (element == nullptr) {
        return;
    }
    auto* dummy = new Entity(parent);
    scene.dummies.push_back(dummy);
    dummy->name = nameOf(element);
    nodesByName[dummy->name] = dummy;
    readNodeChildren(scene, element, dummy);
}

void SceneProxy::readCamera(Scene& scene, const TiXmlNode* node, Entity* parent) {
    const TiXmlElement* element = node->ToElement();
    if (element == nullptr) {
        return;
    }
    // Not attached to the enclosing node: by default it looks at it.
    auto* camera =
        new LookAtCamera(nullptr, kCameraFov, kCameraAspect, kCameraNear, kCameraFar, parent);
    scene.cameras.push_back(camera);
    camera->name = nameOf(element);
    nodesByName[camera->name] = camera;
    if (const char* target = element->Attribute("target")) {
        pendingTargets[camera] = target;
    }
    readNodeChildren(scene, element, camera);
}

} // namespace engine
