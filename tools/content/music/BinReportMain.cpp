// grumblefern-spectrum FILE.ogg [VALUE_TRACK.txt]: prints how the demo's three spectrum bins move
// over the piece (sampled at 60 Hz), over the piece and per section, and how much of the sound
// lies above 17 kHz; given the text of the spectrum-scale track (content/sync/value_my.txt), also
// how far the pictures' corners throb with it.
#include "content/Arrangement.h"
#include "tools/content/music/CornerThrob.h"
#include "tools/content/music/MusicAnalysis.h"
#include "tools/sync/SyncText.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Decodes an Ogg Vorbis file and prints its spectrum figures, first for the whole piece and then
// for each section of the arrangement. printSpectrum() needs only the decoded music, while
// printThrob() also needs the keys that readScaleTrack() parses from the optional second argument.
// Both printers format what the music functions measure on the same decoded data. readScaleTrack()
// throws when the file cannot be opened or parsed, and main() turns that into a message and exit
// status 1.
SyncKeyMap readScaleTrack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    // Copies the whole file unchanged. An empty file sets the fail bit on text, but str() still
    // gives an empty string for the parser.
    text << in.rdbuf();
    SyncKeyMap keys;
    SyncTextError error;
    if (!parseSyncText(text.str(), keys, error)) {
        throw std::runtime_error(path + ":" + std::to_string(error.line) + ": " + error.reason);
    }
    return keys;
}

void printSpectrum(const music::DecodedMusic& decoded) {
    const music::SpectrumReport report = music::measureSpectrum(decoded, 60.0);
    std::printf("FFT512 |X_k|/512, Hann, L+R averaged, %zu samples at 60 Hz\n",
                report.samplesTaken);
    for (std::size_t b = 0; b < report.bins.size(); ++b) {
        // Bin k of a 512-point transform at 44.1 kHz is centred on k * 44100 / 512 Hz: bin 12
        // gives 1033.6 Hz.
        std::printf("  bin %3d (%7.1f Hz): min %.5f  median %.5f  max %.5f\n", report.bins[b],
                    report.bins[b] * 44100.0 / 512.0, report.figures[b].min,
                    report.figures[b].median, report.figures[b].max);
    }
    // The share is a fraction, so 0.05 prints as 5.00%. The level is negated because the text
    // already says "below".
    std::printf("above 17 kHz: %.2f%% of the power, %.1f dB below a full-scale sine\n",
                100.0 * report.airShare, -report.airLevelDb);
    std::printf("per section, maximum of bins 12 / 204 / 214:\n");
    for (const arrangement::SectionSpan& span : arrangement::kSections) {
        // A section runs from the start of its first bar to the start of the bar after its last:
        // firstBar 8 with 8 bars is measured up to bar 16 and labelled 8-15.
        const double from = arrangement::secondsAtBeat(span.firstBar * arrangement::kBeatsPerBar);
        const double to =
            arrangement::secondsAtBeat((span.firstBar + span.bars) * arrangement::kBeatsPerBar);
        const music::SpectrumReport part = music::measureSpectrum(decoded, 60.0, from, to);
        // The heading above names the bins literally, so figures 0, 1 and 2 have to stay in the
        // order 12, 204, 214.
        std::printf("  bars %2d-%2d: %.4f / %.4f / %.4f   (median %.4f / %.4f / %.4f)\n",
                    span.firstBar, span.firstBar + span.bars - 1, part.figures[0].max,
                    part.figures[1].max, part.figures[2].max, part.figures[0].median,
                    part.figures[1].median, part.figures[2].median);
    }
}

void printThrob(const music::DecodedMusic& decoded, const SyncKeyMap& scaleKeys) {
    // One format serves the whole piece and the sections, so the columns line up; the name column
    // is as wide as "whole piece", 11 characters.
    auto line = [](const char* what, const music::ThrobReport& report) {
        std::printf("  %-11s median %5.1f / %5.1f / %5.1f   max %6.1f / %6.1f / %6.1f\n", what,
                    report.corners[0].median, report.corners[1].median, report.corners[2].median,
                    report.corners[0].max, report.corners[1].max, report.corners[2].max);
    };
    std::printf("corner displacement in pixels along the diagonal (%.0f per clip unit), "
                "bottom / top-left / top-right:\n",
                music::kPixelsPerClipUnit);
    line("whole piece", music::measureThrob(decoded, scaleKeys));
    for (const arrangement::SectionSpan& span : arrangement::kSections) {
        const double from = arrangement::secondsAtBeat(span.firstBar * arrangement::kBeatsPerBar);
        const double to =
            arrangement::secondsAtBeat((span.firstBar + span.bars) * arrangement::kBeatsPerBar);
        // A label with two-digit bars takes 10 characters, and snprintf would cut a longer one
        // instead of overrunning the array.
        char label[32];
        std::snprintf(label, sizeof label, "bars %2d-%2d", span.firstBar,
                      span.firstBar + span.bars - 1);
        line(label, music::measureThrob(decoded, scaleKeys, from, to));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: grumblefern-spectrum FILE.ogg [VALUE_TRACK.txt]\n");
        return 2;
    }
    try {
        // Read before the music is decoded, so a bad track fails without waiting for the decoder.
        // Without a track the empty map is never used, as printThrob() is skipped.
        const SyncKeyMap scaleKeys = argc == 3 ? readScaleTrack(argv[2]) : SyncKeyMap{};
        const music::DecodedMusic decoded = music::decodeOggVorbis(argv[1]);
        std::printf("%s: %d Hz, %d channels, %.2f s\n", argv[1], decoded.sampleRate,
                    decoded.channels, static_cast<double>(decoded.frames()) / decoded.sampleRate);
        printSpectrum(decoded);
        if (argc == 3) {
            printThrob(decoded, scaleKeys);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "grumblefern-spectrum: %s\n", error.what());
        return 1;
    }
}
