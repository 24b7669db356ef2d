// A node's pose: position, rotation and scale, with the position keys read from its file.
#pragma once

#include "engine/scene/Matrix.h"
#include "engine/scene/PositionKey.h"
#include "engine/scene/Quaternion.h"
#include "engine/scene/Vector3.h"

#include <vector>

struct Transform {
    Vector3 position;    // relative to the parent
    Quaternion rotation; // used without normalisation
    Vector3 scale{1.0f, 1.0f, 1.0f};
    std::vector<PositionKey> positionKeys; // in file order; never part of the matrix

    // Scale first, then rotation, then translation: S · R · T.
    Matrix toMatrix() const;
};
