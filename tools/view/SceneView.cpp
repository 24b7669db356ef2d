// Camera choice and drawing of the viewer's scene.
#include "tools/view/SceneView.h"

#include "engine/resources/GlobalDevice.h"
#include "engine/scene/SceneRenderer.h"

namespace viewer {

// Loads a scene by name and draws it from whichever camera current selects: an index into the
// scene's cameras, or kOrbit. The orbit camera is framed even when a scene camera is shown first,
// so a later switch finds it already placed. The methods that change current keep it in range, and
// drawing and naming index the camera list without checking again.
SceneView::SceneView(const std::string& sceneName) : scene(proxy.get(sceneName)) {
    if (scene == nullptr) {
        throw std::string("Failed to load ") + sceneName;
    }
    orbitCamera.frame(sceneBounds(*scene));
    current = cameraCount() > 0 ? 0 : kOrbit;
}

void SceneView::selectCamera(int index) {
    if (index != kOrbit && (index < 0 || index >= cameraCount())) {
        throw "the scene has no camera " + std::to_string(index) + " (it has " +
            std::to_string(cameraCount()) + ")";
    }
    current = index;
}

void SceneView::nextCamera() {
    // The orbit's index is one below the first camera's, so counting on from it reaches them.
    current = current + 1 < cameraCount() ? current + 1 : kOrbit;
}

// The orbit camera turns from its own last placement, not from the scene camera that was on show,
// so the view moves there at once.
void SceneView::drag(int dx, int dy) {
    orbitCamera.drag(dx, dy);
    current = kOrbit;
}

void SceneView::zoom(int notches) {
    orbitCamera.zoom(notches);
    current = kOrbit;
}

std::string SceneView::cameraName() const {
    return current == kOrbit ? std::string("orbit")
                             : scene->cameras[static_cast<std::size_t>(current)]->name;
}

void SceneView::draw() {
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    engine::Camera& camera = current == kOrbit ? orbitCamera.camera()
                                               : *scene->cameras[static_cast<std::size_t>(current)];
    engine::drawScene(*scene, camera);
}

} // namespace viewer
