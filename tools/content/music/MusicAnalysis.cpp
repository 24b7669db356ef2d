// Decoding with libvorbisfile; spectra with the audio stand-in's own analyser.
#include "tools/content/music/MusicAnalysis.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace music {
namespace {

// Decoding loads a whole file as interleaved 16-bit samples. The measurement then steps through
// them at a fixed rate, and at each moment the probe averages the preceding frames to mono and
// hands them to the analyser. The magnitudes feed two results: a series for each watched bin,
// reduced to minimum, median and maximum, and power sums, which give the share and level of the
// band above this frequency. The probe takes two samples per frame, so the measurement needs
// stereo music.
constexpr double kAirFromHz = 17000.0;

// Takes a copy, so sorting leaves the caller's series in time order. No values give all zeros.
BandFigures figuresOf(std::vector<float> values) {
    BandFigures figures;
    if (values.empty()) {
        return figures;
    }
    std::sort(values.begin(), values.end());
    figures.min = values.front();
    figures.max = values.back();
    // With an even count this is the upper of the two middle values: index 2 of 4.
    figures.median = values[values.size() / 2];
    return figures;
}

} // namespace

DecodedMusic decodeOggVorbis(const std::string& path) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        throw std::runtime_error("not an Ogg Vorbis file: " + path);
    }
    DecodedMusic music;
    // The format is read once and copied out here, since ov_clear below releases the memory behind
    // `info`.
    const vorbis_info* info = ov_info(&file, -1);
    music.sampleRate = static_cast<int>(info->rate);
    music.channels = info->channels;
    char buffer[16384];
    int section = 0;
    for (;;) {
        // Asks for little-endian, 16-bit, signed samples. A call may return less than the buffer
        // holds, so the loop runs until it returns 0, the end of the file.
        const long bytes = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (bytes == 0) {
            break;
        }
        // Any negative result, even a gap that decoding could skip, ends the attempt. The file
        // structure has no destructor, so it must be cleared before the throw.
        if (bytes < 0) {
            ov_clear(&file);
            throw std::runtime_error("damaged Ogg Vorbis data in " + path);
        }
        const auto* samples = reinterpret_cast<const std::int16_t*>(buffer);
        music.samples.insert(music.samples.end(), samples, samples + bytes / 2);
    }
    ov_clear(&file);
    return music;
}

std::array<float, kSpectrumBins> SpectrumProbe::magnitudes(const std::vector<std::int16_t>& stereo,
                                                           std::size_t endFrame) {
    std::array<float, kFftSize> mono{};
    const std::size_t frames = stereo.size() / 2;
    for (int i = 0; i < kFftSize; ++i) {
        // Runs from 512 down to 1, so the last slot holds frame endFrame - 1. With endFrame 100
        // the first 412 slots stay zero.
        const std::size_t offset = static_cast<std::size_t>(kFftSize - i);
        // Compares before subtracting, because the unsigned difference would wrap.
        if (endFrame < offset || endFrame - offset >= frames) {
            continue;
        }
        const std::size_t frame = endFrame - offset;
        mono[static_cast<std::size_t>(i)] =
            (stereo[2 * frame] + stereo[2 * frame + 1]) / (2.0f * 32768.0f);
    }
    std::array<float, kSpectrumBins> result{};
    analyser_.compute(mono.data(), result.data());
    return result;
}

SpectrumReport measureSpectrum(const DecodedMusic& music, double perSecond, double fromSeconds,
                               double toSeconds) {
    SpectrumReport report;
    SpectrumProbe probe;
    std::array<std::vector<float>, 3> series;
    // Rounded up so that no bin centred below the limit counts: at 44100 Hz, 197.4 becomes bin
    // 198, about 17054 Hz.
    const int airFromBin = static_cast<int>(std::ceil(kAirFromHz * kFftSize / music.sampleRate));
    double airPower = 0, totalPower = 0;
    const double seconds =
        std::min(toSeconds, static_cast<double>(music.frames()) / music.sampleRate);
    // perSecond must be positive for the loop to advance. Starting at 0, the first window lies
    // wholly before the music and is silent.
    for (double t = fromSeconds; t < seconds; t += 1.0 / perSecond) {
        const auto endFrame = static_cast<std::size_t>(t * music.sampleRate);
        const auto spectrum = probe.magnitudes(music.samples, endFrame);
        for (std::size_t b = 0; b < report.bins.size(); ++b) {
            series[b].push_back(spectrum[static_cast<std::size_t>(report.bins[b])]);
        }
        // Starts at 1 to leave the constant offset, bin 0, out of the total.
        for (int k = 1; k < kSpectrumBins; ++k) {
            const double power = double(spectrum[static_cast<std::size_t>(k)]) *
                                 spectrum[static_cast<std::size_t>(k)];
            totalPower += power;
            if (k >= airFromBin) {
                airPower += power;
            }
        }
        ++report.samplesTaken;
    }
    for (std::size_t b = 0; b < report.bins.size(); ++b) {
        report.figures[b] = figuresOf(series[b]);
    }
    report.airShare = totalPower > 0 ? airPower / totalPower : 0;
    // A full-scale sine reads 0.25 on its bin and 0.125 on each neighbour.
    constexpr double kFullScaleSinePower = 0.25 * 0.25 + 2 * 0.125 * 0.125;
    const double meanAir = report.samplesTaken ? airPower / report.samplesTaken : 0;
    // The sine's power is 0.09375, so a mean equal to it reads 0 dB and a tenth of it -10 dB. -999
    // stands for no power at all, which has no logarithm.
    report.airLevelDb = meanAir > 0 ? 10.0 * std::log10(meanAir / kFullScaleSinePower) : -999.0;
    return report;
}

} // namespace music
