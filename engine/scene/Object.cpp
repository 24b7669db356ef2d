// Construction of an object node.
#include "engine/scene/Object.h"

namespace engine {

Object::Object(StaticMesh* mesh, Entity* parent) : Entity(parent), mesh(mesh) {}

} // namespace engine
