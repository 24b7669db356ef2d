// The nodes of one scene file, sorted into four lists by kind (each in document pre-order),
// and the scene's ambient colour. The scene owns its nodes and holds references on the meshes
// its objects show.
#pragma once

#include "engine/resources/HeldResources.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Color.h"
#include "engine/scene/Entity.h"
#include "engine/scene/Light.h"
#include "engine/scene/Object.h"

#include <vector>

namespace engine {

class Scene {
public:
    std::vector<Entity*> dummies;
    std::vector<Object*> objects;
    std::vector<Camera*> cameras; // all of them look-at cameras
    std::vector<Light*> lights;
    Color ambient{0.1f, 0.1f, 0.1f, 1.0f};
    // Fog settings carried with the scene; no operation sets or reads them yet.
    bool fogEnabled = false;
    Color fogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float fogStart = 0.0f;
    float fogEnd = 1000.0f;
    // The loader's references on the objects' meshes: they live as long as the scene,
    // whichever proxy loaded it.
    HeldResources<StaticMesh> heldMeshes;

    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();
};

} // namespace engine
