// The proxy of textures: its loader reads an image data file and decodes it into a device
// texture. Touches the data file layer, the image decoder and the global device.
#pragma once

#include "engine/resources/ResourceProxy.h"
#include "engine/resources/Texture.h"

#include <string>

namespace engine {

class TextureProxy final : public ResourceProxy<Texture> {
protected:
    // "file not found: " + name when no data file has that name; "failed to load " + name when
    // the decoder rejects its bytes.
    Texture* load(std::string name) override;
};

} // namespace engine
