// The music generator: the tempo map puts beat b on row 8b, the drums fill the spectrum bands the
// demo follows with broad, bright metal rather than a tuned noise, the spectrum probe reads what
// the demo's spectrum reads, the Vorbis encoding keeps 19 kHz, and the generated piece is long
// enough, moves in all three bands and makes the default pictures throb plainly.
#include "content/Arrangement.h"
#include "content/ContentNames.h"
#include "tools/content/music/CornerThrob.h"
#include "tools/content/music/Effects.h"
#include "tools/content/music/Instruments.h"
#include "tools/content/music/MusicAnalysis.h"
#include "tools/content/music/OggEncoder.h"
#include "tools/sync/SyncText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace music;

// The song timer's conversion from seconds to rows, step for step in single precision.
float rowAtSeconds(float s) {
    // The first tempo runs for 16 beats: 20.625 s at about 46.55 beats a minute is beat 16, row
    // 128. The literals are doubles, so the product is formed in double and rounded to float just
    // before the multiplication by 8. The times are compared with a strict less-than, so 20.625
    // itself already belongs to the second tempo, where d is 0 and the row is again 128.
    if (s < 20.625f) {
        return static_cast<float>(s * 46.54545593261719 / 60.0) * 8.0f;
    }
    // Each stretch measures from its own start and adds the beats already played. The middle one
    // covers 48 beats at 171 a minute, so it ends on beat 64, the offset used in the last line.
    const float d = s - 20.625f;
    if (d < 16.842105865478516f) {
        return static_cast<float>(d * 171.0 / 60.0 + 16.0) * 8.0f;
    }
    const float e = d - 16.842105865478516f;
    return static_cast<float>(e * 188.0 / 60.0 + 64.0) * 8.0f;
}

// Interleaves the two channels, left before right in each frame, which is the layout the probe and
// the encoder are given. The clamp comes before the scaling because a mix can exceed full scale:
// 1.5 would become 49150, which does not fit 16 bits. The result stays within -32767 to 32767.
std::vector<std::int16_t> toPcm(const StereoBuffer& buffer) {
    std::vector<std::int16_t> pcm;
    for (std::size_t i = 0; i < buffer.frames(); ++i) {
        for (float sample : {buffer.left[i], buffer.right[i]}) {
            pcm.push_back(
                static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)));
        }
    }
    return pcm;
}

// Adds one sine per bin, each making exactly that many cycles in kFftSize frames, so a window of
// that length holds whole cycles. Nothing is clamped here: the number of tones times the amplitude
// must not exceed 1. Both channels get the same sample.
std::vector<std::int16_t> stereoSine(std::initializer_list<double> binCentres, double amplitude,
                                     std::size_t frames) {
    std::vector<std::int16_t> pcm;
    for (std::size_t i = 0; i < frames; ++i) {
        double value = 0;
        for (double bin : binCentres) {
            value += amplitude *
                     std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(i) / kFftSize);
        }
        const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
        pcm.push_back(sample);
        pcm.push_back(sample);
    }
    return pcm;
}

// The beats sit on and beside the tempo changes at 16 and 64, where a wrong offset would show
// first. Beat 17, for example, comes 60/171 s after 20.625 s, at about 20.976 s, and must give row
// 136. The way back from seconds to beats is checked as well, in double and therefore far more
// tightly.
TEST(TempoMap, EveryBeatFallsOnItsRowForTheSongTimer) {
    for (int beat : {0, 1, 8, 15, 16, 17, 40, 63, 64, 65, 128, 200, 256}) {
        SCOPED_TRACE(beat);
        const double seconds = arrangement::secondsAtBeat(beat);
        EXPECT_NEAR(rowAtSeconds(static_cast<float>(seconds)), 8.0 * beat, 0.01);
        EXPECT_NEAR(arrangement::beatAtSeconds(seconds), beat, 1e-9);
    }
    EXPECT_DOUBLE_EQ(arrangement::kMiddleStartSeconds, 20.625);
    // 48 beats at 171 a minute last 16.84210526 s, while the timer's constant is the nearest
    // float, 16.84210587. The tolerance is just wide enough for that difference of 6e-7.
    EXPECT_NEAR(arrangement::kMainStartSeconds, 20.625 + 16.842105865478516, 1e-6);
}

// Walks the sections with a running bar count: each must begin where the one before ended, so a
// gap, an overlap or a wrong order fails at the section concerned, and the last must end on the
// song's final bar.
TEST(TempoMap, SongIsLongEnoughAndSectionsFollowOneAnother) {
    EXPECT_GE(arrangement::songSeconds(), 90.0);
    int nextBar = 0;
    for (const arrangement::SectionSpan& span : arrangement::kSections) {
        EXPECT_EQ(span.firstBar, nextBar);
        EXPECT_GT(span.bars, 0);
        nextBar = span.firstBar + span.bars;
    }
    EXPECT_EQ(nextBar, arrangement::kSongBars);
}

// The expected figures are those of a Hann-windowed transform. A full-scale sine shares its
// amplitude between positive and negative frequency (1/2) and the window averages 1/2, giving
// 0.25. The window also spreads half of that, 0.125, into each neighbouring bin. The thresholds in
// the instrument and encoder tests are on this scale.
TEST(SpectrumProbe, FullScaleSineOnABinCentreReadsAQuarter) {
    const std::vector<std::int16_t> pcm = stereoSine({12.0}, 1.0, 2048);
    SpectrumProbe probe;
    const auto spectrum = probe.magnitudes(pcm, 2048);
    EXPECT_NEAR(spectrum[12], 0.25, 0.001);
    EXPECT_NEAR(spectrum[11], 0.125, 0.001);
    EXPECT_NEAR(spectrum[13], 0.125, 0.001);
    EXPECT_LT(spectrum[40], 0.001);
}

// The second argument of magnitudes is the frame at which the window ends. A window ending at 0
// lies wholly before the music and reads nothing; one ending at 256 is half filled, so it reads
// roughly half of the usual 0.25.
TEST(SpectrumProbe, FramesBeforeTheStartCountAsSilence) {
    const std::vector<std::int16_t> pcm = stereoSine({12.0}, 1.0, 2048);
    SpectrumProbe probe;
    EXPECT_FLOAT_EQ(probe.magnitudes(pcm, 0)[12], 0.0f);
    const float half = probe.magnitudes(pcm, 256)[12];
    EXPECT_GT(half, 0.05f);
    EXPECT_LT(half, 0.2f);
}

// Magnitudes of an instrument's hit, 520 frames after it starts, averaged over eight hits (the
// noise of a drum differs from hit to hit, and one window of noise reads high or low at random).
std::array<float, kSpectrumBins> spectrumOfHit(void (*render)(StereoBuffer&, std::size_t)) {
    constexpr int kHits = 8;
    // Hits start 20000 frames apart, about 0.45 s at 44.1 kHz. Each window ends 520 frames after
    // its hit starts, so with 512 frames it covers the attack from frame 8 on.
    constexpr std::size_t kSpacing = 20000;
    StereoBuffer buffer(kHits * kSpacing);
    for (int hit = 0; hit < kHits; ++hit) {
        render(buffer, static_cast<std::size_t>(hit) * kSpacing);
    }
    const std::vector<std::int16_t> pcm = toPcm(buffer);
    SpectrumProbe probe;
    std::array<float, kSpectrumBins> average{};
    for (int hit = 0; hit < kHits; ++hit) {
        const auto spectrum = probe.magnitudes(pcm, static_cast<std::size_t>(hit) * kSpacing + 520);
        for (int k = 0; k < kSpectrumBins; ++k) {
            // Dividing each contribution by the number of hits makes the sum the mean, with no
            // second pass.
            average[static_cast<std::size_t>(k)] += spectrum[static_cast<std::size_t>(k)] / kHits;
        }
    }
    return average;
}

// How much the two bins of the top corners stand out from the bins around them (15.9 to 17.1 and
// 18.9 to 20.1 kHz): about 1 for a broad sound, far more for noise tuned to those bins.
double cornerBinsOverNeighbours(const std::array<float, kSpectrumBins>& spectrum) {
    // Both ends of the range count, hence the 1 added to the divisor: 185 to 199 is 15 bins.
    auto mean = [&](int from, int to) {
        double sum = 0;
        for (int k = from; k <= to; ++k) {
            sum += spectrum[static_cast<std::size_t>(k)];
        }
        return sum / (to - from + 1);
    };
    // The two neighbour ranges lie symmetrically about bin 209, midway between the corners' bins,
    // so a spectrum that merely falls off evenly still gives 1. With magnitudes of 1000 - k the
    // corners average 791 and the ranges 808 and 774, again 791. The bins next to 204 and 214 are
    // left out because the window leaks into them. The ratio does not depend on loudness; silence
    // gives 0/0, a NaN, which fails a less-than check.
    const double corners = (spectrum[204] + spectrum[214]) / 2.0;
    return corners / ((mean(185, 199) + mean(219, 233)) / 2.0);
}

TEST(Instruments, KickSnareAndCymbalsFillTheBandsTheCornersFollow) {
    // A plain function pointer holds the renderer, so the lambdas in the table cannot capture
    // anything. A minimum of 0 or a maximum of 1 leaves that band unchecked, since even a
    // full-scale sine reads only 0.25. The real ceilings belong to the kick and the bass, which
    // must stay out of the top corners' band.
    struct Case {
        const char* what;
        void (*render)(StereoBuffer&, std::size_t);
        float minBin12, minBin204, minBin214, maxBin204;
    };
    const Case cases[] = {
        {"closed hat", [](StereoBuffer& b, std::size_t at) { renderHat(b, at, 1.0f, 0.03, 0.0f); },
         0.0f, 0.012f, 0.012f, 1.0f},
        {"crash", [](StereoBuffer& b, std::size_t at) { renderCrash(b, at, 1.0f); }, 0.0f, 0.008f,
         0.008f, 1.0f},
        {"ride", [](StereoBuffer& b, std::size_t at) { renderRide(b, at, 1.0f, 0.3, 0.0f); }, 0.0f,
         0.01f, 0.01f, 1.0f},
        {"snare", [](StereoBuffer& b, std::size_t at) { renderSnare(b, at, 1.0f); }, 0.01f, 0.003f,
         0.003f, 1.0f},
        {"kick", [](StereoBuffer& b, std::size_t at) { renderKick(b, at, 1.0f, KickKind::Punch); },
         0.008f, 0.0f, 0.0f, 0.002f},
        {"bass", [](StereoBuffer& b, std::size_t at) { renderBass(b, at, 15000, 33, 1.0f); }, 0.0f,
         0.0f, 0.0f, 0.0005f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto spectrum = spectrumOfHit(c.render);
        std::printf("%-10s bin 12 %.4f  bin 204 %.4f  bin 214 %.4f\n", c.what, spectrum[12],
                    spectrum[204], spectrum[214]);
        EXPECT_GE(spectrum[12], c.minBin12);
        EXPECT_GE(spectrum[204], c.minBin204);
        EXPECT_GE(spectrum[214], c.minBin214);
        EXPECT_LE(spectrum[204], c.maxBin204);
    }
}

// The top corners follow bins 204 and 214 (17.6 and 18.4 kHz). Hi-hats and cymbals reach them
// with the broad brightness of struck metal; noise tuned to those two bins would be heard as a
// steady hiss.
TEST(Instruments, CymbalsAreBroadAtTheTopCornersBins) {
    struct Case {
        const char* what;
        void (*render)(StereoBuffer&, std::size_t);
    };
    // The closed and the open hat differ only in the fourth argument, 0.03 against 0.2.
    const Case cases[] = {
        {"closed hat", [](StereoBuffer& b, std::size_t at) { renderHat(b, at, 1.0f, 0.03, 0.0f); }},
        {"open hat", [](StereoBuffer& b, std::size_t at) { renderHat(b, at, 1.0f, 0.2, 0.0f); }},
        {"crash", [](StereoBuffer& b, std::size_t at) { renderCrash(b, at, 1.0f); }},
        {"ride", [](StereoBuffer& b, std::size_t at) { renderRide(b, at, 1.0f, 0.3, 0.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double ratio = cornerBinsOverNeighbours(spectrumOfHit(c.render));
        std::printf("%-10s corner bins / neighbours %.2f\n", c.what, ratio);
        EXPECT_LT(ratio, 2.0);
    }
}

// Rendering must depend on its arguments alone, with no state carried from the first call to the
// second. Frame 150 lies 50 frames into the hit; checking that it sounds keeps two silent buffers
// from passing as equal.
TEST(Instruments, SameNoteRendersTheSameSamples) {
    StereoBuffer first(4000), second(4000);
    renderHat(first, 100, 1.0f, 0.03, 0.2f);
    renderHat(second, 100, 1.0f, 0.03, 0.2f);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
    EXPECT_NE(first.left[150], 0.0f);
}

// The left channel is nothing but offset and must vanish; the right carries a 1 kHz tone on the
// same offset, so its peak must come down from 0.75 to 0.5 without the tone losing level.
TEST(Effects, RemoveDcDropsAnOffsetAndKeepsTheMusic) {
    StereoBuffer buffer(kSampleRate);
    for (std::size_t i = 0; i < buffer.frames(); ++i) {
        buffer.left[i] = 0.25f;
        buffer.right[i] =
            0.25f +
            0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / kSampleRate));
    }
    removeDc(buffer);
    float leftTail = 0.0f, rightPeak = 0.0f;
    double rightMean = 0.0;
    // Only the second half is measured, which gives the filter half a second to settle. That half
    // holds 500 whole cycles of the tone, so the sine averages out and the mean shows only what is
    // left of the offset.
    for (std::size_t i = kSampleRate / 2; i < buffer.frames(); ++i) {
        leftTail = std::max(leftTail, std::fabs(buffer.left[i]));
        rightPeak = std::max(rightPeak, std::fabs(buffer.right[i]));
        rightMean += buffer.right[i];
    }
    rightMean /= static_cast<double>(buffer.frames() - kSampleRate / 2);
    EXPECT_LT(leftTail, 0.001f);
    EXPECT_NEAR(rightPeak, 0.5f, 0.005f);
    EXPECT_NEAR(rightMean, 0.0, 0.001);
}

// Gives each test a scratch path of its own process, so test runs side by side do not overwrite
// each other's file. Removing a path that was never created is no error, which the test of the
// unwritable file relies on.
class OggEncoderTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("grumblefern-encoder-test-" + std::to_string(::getpid()) + ".ogg"))
                            .string();
};

TEST_F(OggEncoderTest, KeepsEighteenKilohertzAndTheLength) {
    constexpr std::size_t kFrames = 2 * kSampleRate;
    // Bins 12 and 209 (about 1 kHz and 18 kHz) at a quarter of full scale each.
    const std::vector<std::int16_t> pcm = stereoSine({12.0, 209.0}, 0.25, kFrames);
    writeOggVorbis(path_, pcm, kVorbisQuality, "test");
    const DecodedMusic decoded = decodeOggVorbis(path_);
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_EQ(decoded.channels, 2);
    // Vorbis codes in blocks, yet the decoded length must be the exact frame count, not one
    // rounded up to whole blocks.
    EXPECT_EQ(decoded.frames(), kFrames);
    SpectrumProbe probe;
    // The window ends one second into the two, well away from the start and the end of the stream.
    const auto spectrum = probe.magnitudes(decoded.samples, kSampleRate);
    // A quarter of full scale times the probe's 0.25 is 0.0625. The margin is wider than in the
    // probe's own test because the coding is lossy; a codec that cut off the top would leave bin
    // 209 near 0.
    EXPECT_NEAR(spectrum[12], 0.0625, 0.01);
    EXPECT_NEAR(spectrum[209], 0.0625, 0.01);
}

TEST_F(OggEncoderTest, UnwritableFileIsReported) {
    const std::vector<std::int16_t> pcm(200, 0);
    EXPECT_THROW(writeOggVorbis("/nonexistent-folder/x.ogg", pcm, kVorbisQuality, "test"),
                 std::runtime_error);
}

TEST_F(OggEncoderTest, NonVorbisFileIsRejected) {
    {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("this is not an Ogg Vorbis stream", file);
        // Closing flushes the buffered text, so the decoder finds it in the file.
        std::fclose(file);
    }
    EXPECT_THROW(decodeOggVorbis(path_), std::runtime_error);
}

// The piece as the build leaves it in the staging folder. The tests that read it skip when it is
// absent.
const std::string kGeneratedMusic =
    std::string(GRUMBLEFERN_CONTENT_STAGING_DIR) + "/" + demo_content::kMusic;

TEST(GeneratedMusic, IsLongStereoAndMovesInTheThreeBands) {
    if (!std::filesystem::exists(kGeneratedMusic)) {
        GTEST_SKIP() << "no generated music at " << kGeneratedMusic;
    }
    const DecodedMusic decoded = decodeOggVorbis(kGeneratedMusic);
    EXPECT_EQ(decoded.sampleRate, 44100);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_GE(static_cast<double>(decoded.frames()) / decoded.sampleRate, 90.0);
    const SpectrumReport report = measureSpectrum(decoded, 60.0);
    for (std::size_t b = 0; b < report.bins.size(); ++b) {
        SCOPED_TRACE(report.bins[b]);
        std::printf("bin %d: min %.5f median %.5f max %.5f\n", report.bins[b],
                    report.figures[b].min, report.figures[b].median, report.figures[b].max);
        EXPECT_GT(report.figures[b].median, 0.0005f);
        // A steady drone has a maximum close to its median; asking for more than five times the
        // median means the bin rises and falls. A median of 0.002, for instance, needs a peak
        // above 0.01.
        EXPECT_GT(report.figures[b].max, 5.0f * report.figures[b].median);
    }
    EXPECT_GT(report.airShare, 0.01);
    double sum = 0.0;
    for (std::int16_t sample : decoded.samples) {
        sum += sample;
    }
    // The limit is a thousandth of full scale, about 33 steps of a 16-bit sample.
    EXPECT_LT(std::fabs(sum / static_cast<double>(decoded.samples.size())), 0.001 * 32768)
        << "the piece sits off-centre";
}

// Over the whole piece the top corners' bins carry what the cymbals put around them, no more: no
// layer of noise tuned to them, which listeners hear as a hiss.
TEST(GeneratedMusic, CarriesNoToneOrNoiseTunedToTheTopCornersBins) {
    if (!std::filesystem::exists(kGeneratedMusic)) {
        GTEST_SKIP() << "no generated music at " << kGeneratedMusic;
    }
    const DecodedMusic decoded = decodeOggVorbis(kGeneratedMusic);
    SpectrumProbe probe;
    std::array<float, kSpectrumBins> average{};
    // Takes twenty windows for each second of music, one every 50 ms.
    constexpr std::size_t kStep = kSampleRate / 20;
    std::size_t taken = 0;
    // Starting at kFftSize makes the first window a full one, with no silence from before the
    // start mixed in.
    for (std::size_t end = kFftSize; end <= decoded.frames(); end += kStep, ++taken) {
        const auto spectrum = probe.magnitudes(decoded.samples, end);
        for (int k = 0; k < kSpectrumBins; ++k) {
            // This stays a sum despite the array's name: the ratio taken from it is the same
            // whatever the scale.
            average[static_cast<std::size_t>(k)] += spectrum[static_cast<std::size_t>(k)];
        }
    }
    // A piece shorter than one window would leave nothing to compare.
    ASSERT_GT(taken, 0u);
    const double ratio = cornerBinsOverNeighbours(average);
    std::printf("corner bins / neighbours over the piece: %.2f\n", ratio);
    EXPECT_LT(ratio, 2.0);
}

// Reads the written track, not the compiled one, through the sync tool's own parser, into keys
// ordered by row. A parse error is recorded with its line and the function still returns, because
// the fatal ASSERT macros cannot be used in a function that returns a value.
SyncKeyMap readScaleTrack() {
    std::ifstream in(std::string(GRUMBLEFERN_CONTENT_SOURCE_DIR) + "/sync/" +
                     demo_content::kValueTrack.name + "_" + demo_content::kValueTrack.group +
                     ".txt");
    std::ostringstream text;
    text << in.rdbuf();
    SyncKeyMap keys;
    SyncTextError error;
    EXPECT_TRUE(parseSyncText(text.str(), keys, error)) << error.line << ": " << error.reason;
    return keys;
}

// Covers the stretches around two keys: 0 before the first, a slide between them because the first
// key interpolates, and the last value held afterwards. Beat 2 is row 16, halfway from row 8 to
// row 24, so the value is 100 + 200 * 8/16 = 200.
TEST(ScaleTrackValue, HoldsSlidesAndStartsAtZero) {
    SyncKeyMap keys;
    keys[8] = {8, 100, true};    // beat 1
    keys[24] = {24, 300, false}; // beat 3
    const double beat = arrangement::secondsAtBeat(1.0);
    struct Case {
        double seconds;
        double value;
    };
    const Case cases[] = {
        {0.0, 0.0},
        {beat, 100.0},
        {arrangement::secondsAtBeat(2.0), 200.0},
        {arrangement::secondsAtBeat(3.0), 300.0},
        {arrangement::secondsAtBeat(40.0), 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_NEAR(scaleTrackValueAt(keys, c.seconds), c.value, 0.01);
    }
}

// The default pictures throb plainly with the music under the default scale track: every corner
// moves by several pixels most of the time, and at the loudest moments by a good part of the
// screen, never so far that the picture leaves it.
TEST(GeneratedMusic, ThrobsTheDefaultPicturesPlainly) {
    if (!std::filesystem::exists(kGeneratedMusic)) {
        GTEST_SKIP() << "no generated music at " << kGeneratedMusic;
    }
    const ThrobReport report = measureThrob(decodeOggVorbis(kGeneratedMusic), readScaleTrack());
    // The names and the minimum medians are matched to the report's corners by index, so a change
    // in the order or number of corners there must be made in both arrays. The two bottom corners
    // share one entry.
    const char* names[] = {"bottom corners", "top-left corner", "top-right corner"};
    const double minimumMedian[] = {12.0, 4.0, 4.0};
    for (std::size_t corner = 0; corner < report.corners.size(); ++corner) {
        SCOPED_TRACE(names[corner]);
        const CornerFigures& figures = report.corners[corner];
        std::printf("%-16s median %.1f px, max %.1f px\n", names[corner], figures.median,
                    figures.max);
        EXPECT_GE(figures.median, minimumMedian[corner]);
        EXPECT_GE(figures.max, 40.0);
        EXPECT_LE(figures.max, 0.6 * kPixelsPerClipUnit);
    }
}

} // namespace
