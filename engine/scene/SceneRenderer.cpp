// The scene walk: one SetLight and LightEnable per light, then one SetTransform(D3DTS_WORLD) and
// one StaticMesh::draw per object with a mesh.
#include "engine/scene/SceneRenderer.h"

#include "engine/resources/GlobalDevice.h"

#include <cmath>
#include <limits>

namespace engine {

namespace {

// Direct3D's largest light range, the square root of the largest float.
const float kUnlimitedRange = std::sqrt(std::numeric_limits<float>::max());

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

D3DCOLORVALUE colorValue(const Color& color) {
    return {color.r, color.g, color.b, color.a};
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

void applySceneLights(const Scene& scene) {
    for (std::size_t i = 0; i < scene.lights.size(); ++i) {
        const Light& node = *scene.lights[i];
        const Vector3 position = node.getWorldMatrix().getTranslation();
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = colorValue(node.diffuse);
        light.Specular = colorValue(node.specular);
        light.Ambient = colorValue(node.ambient);
        light.Position = {position.x, position.y, position.z};
        light.Range = kUnlimitedRange;
        light.Attenuation0 = 1.0f;
        g_device->SetLight(static_cast<DWORD>(i), &light);
        g_device->LightEnable(static_cast<DWORD>(i), TRUE);
    }
}

void drawScene(const Scene& scene, Camera& camera) {
    camera.apply();
    g_device->SetRenderState(D3DRS_AMBIENT, packColor(scene.ambient));
    applySceneLights(scene);
    drawSceneObjects(scene);
}

} // namespace engine
