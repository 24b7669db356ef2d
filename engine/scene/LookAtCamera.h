// A camera whose local matrix looks from its own position at a target node (or the origin).
// Its local matrix already is a view matrix, so its view is not inverted.
#pragma once

#include "engine/scene/Camera.h"

namespace engine {

class LookAtCamera : public Camera {
public:
    Entity* target; // not owned; null looks at the world origin

    LookAtCamera(Entity* parent, float fov, float aspect, float zNear, float zFar, Entity* target);

    // The look-at matrix from the camera's position to the target's world position. A target
    // whose world matrix would need this camera's own matrix again (a camera targeting itself,
    // its own descendant, or a ring of cameras) counts as no target.
    Matrix getLocalMatrix() const override;
    void apply() override;
};

} // namespace engine
