// A music file made for a measurement, written where the data file layer reads loose files.
#pragma once

#include "datafile/DataFile.h"
#include "tests/support/VorbisTestFile.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench_audio {

// `seconds` of music with some movement in it (three tones, gently swelling), written as
// `name` into a fresh temporary folder that dataFileSettings() now points at. Returns the folder.
inline std::filesystem::path writeMusic(const std::string& name, int seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * 44100;
    std::vector<float> samples(2 * static_cast<std::size_t>(frames));
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * t);
        const double value = 0.3 * std::sin(2 * M_PI * 110 * t) +
                             0.2 * swell * std::sin(2 * M_PI * 1033.6 * t) +
                             0.1 * std::sin(2 * M_PI * 15000 * t);
        samples[2 * i] = samples[2 * i + 1] = static_cast<float>(value);
    }
    const std::vector<unsigned char> bytes = testing_audio::encodeVorbis(samples, 2, 44100, 0.2f);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("grumblefern-audio-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    dataFileSettings().archiveName = (folder / "no-such-archive").string();
    dataFileSettings().looseFilePattern = (folder / "%s").string();
    return folder;
}

} // namespace bench_audio
