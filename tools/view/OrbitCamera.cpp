// The orbit camera's placement and the bounds of a scene's drawn vertices.
#include "tools/view/OrbitCamera.h"

#include "engine/render/StaticMesh.h"
#include "engine/scene/SceneRenderer.h"

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// The engine's cameras see 60 degrees from top to bottom.
constexpr float kFieldOfViewDegrees = 60.0f;
constexpr float kAspect = 1.3333334f;
// How much room is left around the bounding sphere when the camera frames it.
constexpr float kFrameMargin = 1.0f;
// The nearest and farthest the wheel takes the camera, in multiples of the scene's radius.
constexpr float kNearestDistance = 0.05f;
constexpr float kFarthestDistance = 50.0f;

// The point p · M (row vector, Direct3D's order).
Vector3 transformPoint(const Matrix& m, const Vector3& p) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

} // namespace

void Bounds::include(const Vector3& point) {
    // A broken mesh's stray NaN or infinity would leave the camera nowhere to stand.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        return;
    }
    if (empty) {
        low = high = point;
        empty = false;
        return;
    }
    low = {std::min(low.x, point.x), std::min(low.y, point.y), std::min(low.z, point.z)};
    high = {std::max(high.x, point.x), std::max(high.y, point.y), std::max(high.z, point.z)};
}

Vector3 Bounds::centre() const {
    return {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
}

float Bounds::radius() const {
    const float dx = high.x - low.x;
    const float dy = high.y - low.y;
    const float dz = high.z - low.z;
    return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

Bounds sceneBounds(const engine::Scene& scene) {
    Bounds bounds;
    for (const engine::Object* object : scene.objects) {
        if (object->mesh == nullptr) {
            continue;
        }
        const Matrix world = engine::objectWorldMatrix(*object);
        for (const MeshVertex& vertex : object->mesh->vertices) {
            bounds.include(transformPoint(world, vertex.position));
        }
    }
    return bounds;
}

OrbitCamera::OrbitCamera() : lookAt(nullptr, kFieldOfViewDegrees, kAspect, 0.1f, 100.0f, &centre) {
    place();
}

void OrbitCamera::frame(const Bounds& bounds) {
    // An empty scene is framed as a unit sphere round the origin.
    centre.transform.position = bounds.empty ? Vector3{} : bounds.centre();
    radius_ = bounds.empty ? 1.0f : std::max(bounds.radius(), 1e-3f);
    const float halfAngle = kFieldOfViewDegrees * 0.5f * 3.14159265f / 180.0f;
    distance_ = radius_ * kFrameMargin / std::sin(halfAngle);
    yaw_ = 0.0f;
    pitch_ = kStartPitch;
    place();
}

void OrbitCamera::drag(int dx, int dy) {
    yaw_ += static_cast<float>(dx) * kRadiansPerPixel;
    pitch_ =
        std::clamp(pitch_ + static_cast<float>(dy) * kRadiansPerPixel, -kPitchLimit, kPitchLimit);
    place();
}

void OrbitCamera::zoom(int notches) {
    distance_ = std::clamp(distance_ * std::pow(kZoomPerNotch, static_cast<float>(notches)),
                           radius_ * kNearestDistance, radius_ * kFarthestDistance);
    place();
}

void OrbitCamera::setYaw(float radians) {
    yaw_ = radians;
    place();
}

Vector3 OrbitCamera::eye() const {
    const Vector3& point = target();
    const float across = distance_ * std::cos(pitch_);
    return {point.x + across * std::sin(yaw_), point.y + distance_ * std::sin(pitch_),
            point.z + across * std::cos(yaw_)};
}

engine::Camera& OrbitCamera::camera() {
    return lookAt;
}

void OrbitCamera::place() {
    lookAt.transform.position = eye();
    // Depth range from just in front of the scene's sphere to just behind it, kept away from 0.
    lookAt.zNear = std::max(distance_ - radius_ * 1.5f, distance_ * 0.01f);
    lookAt.zFar = distance_ + radius_ * 1.5f;
}

} // namespace viewer
