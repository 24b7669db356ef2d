// One key of a node's position track, as the scene file gives it; no operation evaluates keys.
#pragma once

#include "engine/scene/Vector3.h"

struct PositionKey {
    float time = 0.0f; // as written in the file, no unit applied
    Vector3 position;
};
