// Draws a loaded scene on the global device the way a viewer or a demo part would: the camera's
// projection and view, the scene's ambient colour and lights, then every object that has a mesh,
// with the world matrix pivot · node world (the pivot applied first, in the node's own space).
// Meshes set their own vertex format, materials and buffers. Touches the global device only.
#pragma once

#include "engine/scene/Camera.h"
#include "engine/scene/Object.h"
#include "engine/scene/Scene.h"

namespace engine {

// The world matrix an object's mesh is drawn with.
Matrix objectWorldMatrix(const Object& object);

// Draws every object of the scene with a mesh, in list order; the camera must be set already.
void drawSceneObjects(const Scene& scene);

// Sets light i of the device from the scene's light i and enables it: a point light (the scene
// reader's type code 1 is Direct3D's point light) at the node's world position, with its three
// colours, no falloff and no range limit.
void applySceneLights(const Scene& scene);

// Applies the camera, sets D3DRS_AMBIENT from the scene's ambient colour, applies the scene's
// lights and draws its objects.
// Call between BeginScene and EndScene.
void drawScene(const Scene& scene, Camera& camera);

} // namespace engine
