// Local and world matrices of a node. Pure arithmetic over the node and its ancestors.
#include "engine/scene/Entity.h"

namespace engine {

Entity::Entity(Entity* parent) : parent(parent) {}

Matrix Entity::getLocalMatrix() const {
    return transform.toMatrix();
}

Matrix Entity::getWorldMatrix() const {
    Matrix world = getLocalMatrix();
    for (const Entity* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
        world = world * ancestor->getLocalMatrix();
    }
    return world;
}

} // namespace engine
