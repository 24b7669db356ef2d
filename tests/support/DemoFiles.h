// Small content files made by the tests: solid-colour images, a short Ogg Vorbis piece of sines,
// sync data files of chosen keys, and a scratch folder to run the demo in.
#pragma once

#include "content/ContentNames.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace demo_files {

// A 24-bit uncompressed BMP of one colour (0xRRGGBB). The image decoder recognises images by
// their bytes, so such a file may carry any name, ".png" included.
std::vector<unsigned char> solidBmp(int width, int height, std::uint32_t rgb);

struct Tone {
    double frequency;
    float amplitude;
};
// `seconds` of the sum of the tones at 44.1 kHz, the same on both channels, as Ogg Vorbis.
std::vector<unsigned char> toneOgg(double seconds, const std::vector<Tone>& tones);

// Frequency of the centre of spectrum bin k: k × 44100 / 512 Hz.
inline double binFrequency(int bin) {
    return bin * 44100.0 / 512.0;
}

struct SyncKey {
    std::int32_t row;
    std::int32_t value;
    bool interpolate;
};
// The 12-byte little-endian records of a sync data file.
std::vector<unsigned char> syncFile(const std::vector<SyncKey>& keys);
// The file name of a demo track's data file inside data/, as the demo's pattern makes it
// ("__data_value_my.sync").
std::string syncFileName(const demo_content::TrackName& track);

void writeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFile(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder that the object makes the working
// directory; the previous one comes back and the folder is removed when it goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path previous;
    std::filesystem::path folder;
};

} // namespace demo_files
