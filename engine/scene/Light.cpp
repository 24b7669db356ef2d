// Construction of a light node.
#include "engine/scene/Light.h"

namespace engine {

Light::Light(std::int32_t lightType, Entity* parent) : Entity(parent), lightType(lightType) {}

} // namespace engine
