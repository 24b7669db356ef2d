// The images of a glTF file as the engine will load them: each is decoded by the software
// device's own image loader (D3DX's), so that an image the engine would refuse is refused at
// import and never written. Uses a one-pixel device with no window of its own.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace importer {

// The decoded picture in ARGB8888. Throws "<use> cannot be decoded ..." as a std::string when
// the engine's loader refuses the bytes.
std::shared_ptr<SDL_Surface> decodeAsEngine(const std::vector<unsigned char>& bytes,
                                            const std::string& use);

} // namespace importer
