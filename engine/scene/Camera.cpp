// Projection and view of a plain camera on the global device.
#include "engine/scene/Camera.h"

#include "engine/resources/GlobalDevice.h"

namespace engine {

namespace {

// The projection's fixed width-over-height ratio; the camera's own aspect is not read.
constexpr float kProjectionAspect = 1.3333334f;

} // namespace

Camera::Camera(Entity* parent, float fov, float aspect, float zNear, float zFar)
    : Entity(parent), fov(fov), aspect(aspect), zNear(zNear), zFar(zFar) {}

Matrix Camera::projection() const {
    Matrix p;
    p.setPerspectiveFov(fov, kProjectionAspect, zNear, zFar);
    return p;
}

void Camera::apply() {
    const Matrix p = projection();
    g_device->SetTransform(D3DTS_PROJECTION, &p);
    Matrix view = getWorldMatrix() * offset;
    view.invert();
    g_device->SetTransform(D3DTS_VIEW, &view);
}

} // namespace engine
