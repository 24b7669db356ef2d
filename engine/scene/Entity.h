// The base of scene nodes: a pose, a parent and a name. A node's world matrix is its local
// matrix followed by those of its ancestors, outwards. Nodes own their pose and name only.
#pragma once

#include "engine/scene/Matrix.h"
#include "engine/scene/Transform.h"

#include <string>

namespace engine {

class Entity {
public:
    Transform transform;
    Entity* parent = nullptr; // not owned; null for a top-level node
    std::string name;

    explicit Entity(Entity* parent);
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    // Virtual so that a scene may destroy any node through its list's pointer type.
    virtual ~Entity() = default;

    // The node's own pose as a matrix.
    virtual Matrix getLocalMatrix() const;
    // The local matrix times every ancestor's, recomputed on every call.
    Matrix getWorldMatrix() const;
};

} // namespace engine
