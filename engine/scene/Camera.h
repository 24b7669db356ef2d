// A camera node: it sets the device's projection (a fixed 4:3 ratio) and its view, the inverse
// of its world matrix. Touches the global device.
#pragma once

#include "engine/scene/Entity.h"
#include "engine/scene/Matrix.h"

namespace engine {

class Camera : public Entity {
public:
    float fov;    // vertical field of view, degrees
    float aspect; // kept from the file; the projection uses 4:3 whatever it says
    float zNear;
    float zFar;
    Matrix offset; // identity; no operation changes it

    Camera(Entity* parent, float fov, float aspect, float zNear, float zFar);

    // Sets D3DTS_PROJECTION and D3DTS_VIEW on the global device.
    virtual void apply();

protected:
    // The projection every camera uses, from fov, zNear and zFar.
    Matrix projection() const;
};

} // namespace engine
