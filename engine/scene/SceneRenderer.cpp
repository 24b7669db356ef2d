// The scene walk: one SetTransform(D3DTS_WORLD) and one StaticMesh::draw per object with a mesh.
#include "engine/scene/SceneRenderer.h"

#include "engine/resources/GlobalDevice.h"

#include <cmath>

namespace engine {

namespace {

// A colour channel of 0 to 1 as a byte, clamped (NaN counts as 0), rounded to nearest.
DWORD channel(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 1.0f ? 255u : static_cast<DWORD>(std::lround(value * 255.0f));
}

D3DCOLOR packColor(const Color& color) {
    return channel(color.a) << 24 | channel(color.r) << 16 | channel(color.g) << 8 |
           channel(color.b);
}

} // namespace

Matrix objectWorldMatrix(const Object& object) {
    return object.pivot * object.getWorldMatrix();
}

void drawSceneObjects(const Scene& scene) {
    for (const Object* object : scene.objects) {
        if (object->mesh == nullptr) {
            continue;
        }
        const Matrix world = objectWorldMatrix(*object);
        g_device->SetTransform(D3DTS_WORLD, &world);
        object->mesh->draw();
    }
}

void drawScene(const Scene& scene, Camera& camera) {
    camera.apply();
    g_device->SetRenderState(D3DRS_AMBIENT, packColor(scene.ambient));
    drawSceneObjects(scene);
}

} // namespace engine
