// A scene node that shows a static mesh, with the pivot matrix its file gives. The mesh is
// held by the scene the object belongs to.
#pragma once

#include "engine/render/StaticMesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/Matrix.h"

namespace engine {

class Object : public Entity {
public:
    bool visible = true;        // set at construction; nothing reads it yet
    StaticMesh* mesh = nullptr; // held by the scene; null when no mesh is named
    Matrix pivot;               // identity unless the file gives a pivot

    Object(StaticMesh* mesh, Entity* parent);
};

} // namespace engine
