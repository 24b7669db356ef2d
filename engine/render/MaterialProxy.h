// The proxy of materials: its loader reads a material XML file; the textures a material names
// come through the proxy's own texture proxy, which counts its references on them, and the
// material holds references of its own, so a material shared with another proxy keeps them.
#pragma once

#include "engine/render/Material.h"
#include "engine/resources/ResourceProxy.h"
#include "engine/resources/TextureProxy.h"

#include <string>

namespace engine {

class MaterialProxy final : public ResourceProxy<Material> {
public:
    TextureProxy textureProxy;

protected:
    Material* load(std::string name) override;
};

} // namespace engine
