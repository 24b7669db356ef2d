// The corner replay: the song's tempo map gives each frame its row, the scale track its scale and
// the demo's analyser the three bins.
#include "tools/content/music/CornerThrob.h"

#include "content/Arrangement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace music {
namespace {

// Steps through the music at a fixed frame rate and turns three spectrum bins into corner
// displacements in pixels. For each frame measureThrob() takes the spectrum at that moment and the
// scale from scaleTrackValueAt(), and collects one distance per corner. When the range is done,
// figuresOf() reduces each corner's list to a median and a maximum.
constexpr double kFramesPerSecond = 60.0;
constexpr double kValueScale = 1.0 / 512.0;
constexpr double kCornerGain = 16.0;
constexpr std::array<int, 3> kCornerBins{12, 204, 214};

CornerFigures figuresOf(std::vector<double> pixels) {
    CornerFigures figures;
    if (pixels.empty()) {
        return figures;
    }
    std::sort(pixels.begin(), pixels.end());
    // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
    figures.median = pixels[pixels.size() / 2];
    figures.max = pixels.back();
    return figures;
}

} // namespace

double scaleTrackValueAt(const SyncKeyMap& keys, double seconds) {
    const double row = arrangement::beatAtSeconds(seconds) * arrangement::kRowsPerBeat;
    // The key in force is the last one at or before the whole row the timer has reached.
    auto next = keys.upper_bound(static_cast<std::int32_t>(std::floor(row)));
    if (next == keys.begin()) {
        return 0.0;
    }
    const SyncKey& key = std::prev(next)->second;
    // The last key has nothing to slide towards, so it holds its value even with the flag set.
    if (!key.interpolate || next == keys.end()) {
        return key.value;
    }
    const SyncKey& following = next->second;
    // The fractional row is used here, so the slide moves between rows too. From 0 at row 8 to 64
    // at row 16, row 12.5 gives 4.5 / 8 * 64 = 36.
    return key.value + (row - key.row) / (following.row - key.row) * (following.value - key.value);
}

ThrobReport measureThrob(const DecodedMusic& music, const SyncKeyMap& scaleKeys, double fromSeconds,
                         double toSeconds) {
    ThrobReport report;
    SpectrumProbe probe;
    std::array<std::vector<double>, 3> pixels;
    const double seconds =
        std::min(toSeconds, static_cast<double>(music.frames()) / music.sampleRate);
    // The end is exclusive. A range that starts at or after the end of the music takes no frames
    // and leaves every figure at 0.
    for (double t = fromSeconds; t < seconds; t += 1.0 / kFramesPerSecond) {
        const auto spectrum =
            probe.magnitudes(music.samples, static_cast<std::size_t>(t * music.sampleRate));
        const double scale = scaleTrackValueAt(scaleKeys, t) * kValueScale;
        for (std::size_t corner = 0; corner < kCornerBins.size(); ++corner) {
            // A track value of 64 gives a scale of 0.125; with a bin at 0.01 the offset is 16 *
            // 0.125 * 0.01 = 0.02 clip units, or 8 pixels.
            const double offset =
                kCornerGain * scale * spectrum[static_cast<std::size_t>(kCornerBins[corner])];
            pixels[corner].push_back(std::fabs(offset) * kPixelsPerClipUnit);
        }
        ++report.framesTaken;
    }
    for (std::size_t corner = 0; corner < kCornerBins.size(); ++corner) {
        report.corners[corner] = figuresOf(std::move(pixels[corner]));
    }
    return report;
}

} // namespace music
