// Destroying a scene destroys its nodes.
#include "engine/scene/Scene.h"

namespace engine {

Scene::~Scene() {
    for (Entity* dummy : dummies) {
        delete dummy;
    }
    for (Object* object : objects) {
        delete object;
    }
    for (Camera* camera : cameras) {
        delete camera;
    }
    for (Light* light : lights) {
        delete light;
    }
}

} // namespace engine
