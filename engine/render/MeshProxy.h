// The proxy of static meshes: its loader reads a MESH1 file; the materials it names come
// through the proxy's own material proxy, which counts its references on them, and the mesh
// holds references of its own, so a mesh shared with another proxy keeps them.
#pragma once

#include "engine/render/MaterialProxy.h"
#include "engine/render/StaticMesh.h"
#include "engine/resources/ResourceProxy.h"

#include <string>

namespace engine {

class MeshProxy final : public ResourceProxy<StaticMesh> {
public:
    MaterialProxy materialProxy;

protected:
    StaticMesh* load(std::string name) override;
};

} // namespace engine
