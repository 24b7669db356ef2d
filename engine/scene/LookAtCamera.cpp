// The look-at camera's matrix and its device set-up. Touches the global device in apply.
#include "engine/scene/LookAtCamera.h"

#include "engine/resources/GlobalDevice.h"

#include <set>
#include <vector>

namespace engine {

namespace {

// Whether computing the target's world position would come back to this camera's local
// matrix: the target's world matrix needs the local matrices of the target and its ancestors,
// and each look-at camera among them needs its own target's world matrix in turn.
bool targetChainLeadsBackTo(const LookAtCamera* camera) {
    std::vector<const Entity*> pending{camera->target};
    std::set<const Entity*> visited;
    while (!pending.empty()) {
        const Entity* node = pending.back();
        pending.pop_back();
        if (node == nullptr || !visited.insert(node).second) {
            continue;
        }
        for (const Entity* step = node; step != nullptr; step = step->parent) {
            if (step == camera) {
                return true;
            }
            if (const auto* lookAt = dynamic_cast<const LookAtCamera*>(step)) {
                pending.push_back(lookAt->target);
            }
        }
    }
    return false;
}

} // namespace

LookAtCamera::LookAtCamera(Entity* parent, float fov, float aspect, float zNear, float zFar,
                           Entity* target)
    : Camera(parent, fov, aspect, zNear, zFar), target(target) {}

Matrix LookAtCamera::getLocalMatrix() const {
    Vector3 targetPoint{0.0f, 0.0f, 0.0f};
    if (target != nullptr && !targetChainLeadsBackTo(this)) {
        targetPoint = target->getWorldMatrix().getTranslation();
    }
    Matrix view;
    view.setLookAt(transform.position, targetPoint);
    return view;
}

void LookAtCamera::apply() {
    const Matrix p = projection();
    g_device->SetTransform(D3DTS_PROJECTION, &p);
    const Matrix view = getWorldMatrix() * offset;
    g_device->SetTransform(D3DTS_VIEW, &view);
}

} // namespace engine
