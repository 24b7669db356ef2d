// The viewer's own camera: it circles a point at a distance, turned by yaw (about the vertical
// axis) and pitch (above or below the horizon), always looking at that point. It is a look-at
// camera of the engine aimed at a node of its own, so it sets the device up exactly as a scene's
// cameras do. Touches the global device only when applied.
#pragma once

#include "engine/scene/Entity.h"
#include "engine/scene/LookAtCamera.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Vector3.h"

namespace viewer {

// The smallest box around every vertex of a scene's objects as drawn (pivot and node applied).
struct Bounds {
    Vector3 low;
    Vector3 high;
    bool empty = true;

    // Grows the box to hold the point; points with a coordinate that is not finite are left out.
    void include(const Vector3& point);
    Vector3 centre() const;
    // Half the box's diagonal: a sphere of this radius around the centre holds the box.
    float radius() const;
};

Bounds sceneBounds(const engine::Scene& scene);

class OrbitCamera {
public:
    // How far one pixel of dragging turns the camera, in radians.
    static constexpr float kRadiansPerPixel = 0.01f;
    // One notch of the wheel brings the camera this much closer (or farther when turned back).
    static constexpr float kZoomPerNotch = 0.85f;
    // Pitch stays this far from straight up or down, where the look-at would lose its up.
    static constexpr float kPitchLimit = 1.48f;
    // The pitch the camera starts at (a little above the horizon), in radians.
    static constexpr float kStartPitch = 0.35f;

    OrbitCamera();
    OrbitCamera(const OrbitCamera&) = delete;
    OrbitCamera& operator=(const OrbitCamera&) = delete;

    // Aims at the box's centre from far enough away that its bounding sphere fits the view, at
    // yaw 0 and the starting pitch. Yaw 0 stands on the +z side looking along -z, where a model's
    // front faces in glTF's convention.
    void frame(const Bounds& bounds);
    // Dragging by (dx, dy) pixels: each pixel right adds kRadiansPerPixel to the yaw, each
    // pixel down as much to the pitch (raising the camera), up to kPitchLimit either way.
    void drag(int dx, int dy);
    // Positive notches (the wheel turned away from the user) come closer.
    void zoom(int notches);
    void setYaw(float radians);

    float yaw() const { return yaw_; }
    float pitch() const { return pitch_; }
    float distance() const { return distance_; }
    Vector3 eye() const;
    const Vector3& target() const { return centre.transform.position; }

    // The engine camera placed for the current yaw, pitch and distance.
    engine::Camera& camera();

private:
    void place();

    engine::Entity centre{nullptr};
    engine::LookAtCamera lookAt;
    float yaw_ = 0.0f;
    float pitch_ = kStartPitch;
    float distance_ = 10.0f;
    float radius_ = 1.0f;
};

} // namespace viewer
