// Loading a texture: the named data file's bytes go whole to the image decoder on the global
// device. Touches the data file layer and the device's decoder only.
#include "engine/resources/TextureProxy.h"

#include "datafile/DataFile.h"
#include "engine/resources/GlobalDevice.h"

#include <memory>

namespace engine {

Texture* TextureProxy::load(std::string name) {
    FileData* file = openDataFile(name.c_str());
    if (file == nullptr) {
        throw std::string("file not found: ") + name + archiveFailureNote();
    }
    auto texture = std::make_unique<Texture>();
    const HRESULT result =
        D3DXCreateTextureFromFileInMemory(g_device, file->data, file->size, &texture->d3dTexture);
    closeDataFile(file);
    if (FAILED(result)) {
        throw std::string("failed to load ") + name;
    }
    return texture.release();
}

} // namespace engine
