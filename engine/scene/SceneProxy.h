// The proxy of scenes: its loader reads a scene XML file into nodes. Meshes come through the
// proxy's own mesh proxy, which counts its references on them, and the scene holds references
// of its own; the two tables are working state of one load (nodes by name, and the cameras whose
// target names wait to be resolved).
#pragma once

#include "engine/render/MeshProxy.h"
#include "engine/resources/ResourceProxy.h"
#include "engine/scene/LookAtCamera.h"
#include "engine/scene/Scene.h"

#include <map>
#include <string>

class TiXmlNode;

namespace engine {

class SceneProxy final : public ResourceProxy<Scene> {
public:
    MeshProxy meshProxy;
    std::map<std::string, Entity*> nodesByName;
    std::map<LookAtCamera*, std::string> pendingTargets;

protected:
    Scene* load(std::string name) override;

private:
    void readNodeChildren(Scene& scene, const TiXmlNode* node, Entity* parent);
    void readObject(Scene& scene, const TiXmlNode* node, Entity* parent);
    void readLight(Scene& scene, const TiXmlNode* node, Entity* parent);
    void readDummy(Scene& scene, const TiXmlNode* node, Entity* parent);
    void readCamera(Scene& scene, const TiXmlNode* node, Entity* parent);
};

} // namespace engine
