// A light node: three colours and a type code. No operation sets it on the device.
#pragma once

#include "engine/scene/Color.h"
#include "engine/scene/Entity.h"

#include <cstdint>

namespace engine {

class Light : public Entity {
public:
    Color ambient{0.05f, 0.05f, 0.05f, 1.0f};
    Color diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Color specular{0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t lightType; // the scene reader always gives 1

    Light(std::int32_t lightType, Entity* parent);
};

} // namespace engine
