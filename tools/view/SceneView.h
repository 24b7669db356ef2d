// A scene as the viewer shows it: loaded through the engine's proxies by its data file name,
// seen from one of its own cameras or from the orbit camera, and drawn by the engine's scene
// renderer on the global device. The device must exist before the view is made and outlive it.
#pragma once

#include "engine/scene/SceneProxy.h"
#include "tools/view/OrbitCamera.h"

#include <string>

namespace viewer {

// The colour behind the scene: a dark blue-grey, so unlit black and the light grey of an empty
// frame both stand out.
constexpr D3DCOLOR kBackground = 0xFF1C2230u;

class SceneView {
public:
    // Stands for the orbit camera where a scene camera's index would go.
    static constexpr int kOrbit = -1;

    // Loads the scene (its meshes, materials and textures with it) and frames the orbit camera
    // round it; shows the scene's first camera, or the orbit when it has none. Throws the
    // engine's text when anything cannot be read.
    explicit SceneView(const std::string& sceneName);
    SceneView(const SceneView&) = delete;
    SceneView& operator=(const SceneView&) = delete;

    int cameraCount() const { return static_cast<int>(scene->cameras.size()); }
    int currentCamera() const { return current; }
    // kOrbit or a scene camera's index; throws std::string for one the scene does not have.
    void selectCamera(int index);
    // The next camera in the scene's order, the orbit after the last, the first after the orbit.
    void nextCamera();
    // Turns or zooms the orbit camera and shows it.
    void drag(int dx, int dy);
    void zoom(int notches);
    OrbitCamera& orbit() { return orbitCamera; }
    const OrbitCamera& orbit() const { return orbitCamera; }
    const engine::Scene& getScene() const { return *scene; }
    // The name of the camera shown ("orbit" for the orbit camera).
    std::string cameraName() const;

    // Clears to kBackground and draws the scene from the current camera; between BeginScene
    // and EndScene. Throws the engine's text when a buffer cannot be made.
    void draw();

private:
    engine::SceneProxy proxy;
    engine::Scene* scene;
    OrbitCamera orbitCamera;
    int current = kOrbit;
};

} // namespace viewer
