// Streams on the driven output: creation errors, positions, conversions, states, seeking,
// other rates and channel counts, and damaged files.
#include "tests/platform/bass/DrivenOutputFixture.h"
#include "tests/support/VorbisTestFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace testing_audio {
namespace {

using platform::bass::advanceDrivenOutput;
using platform::bass::starveDrivenOutput;

// Half a second of a quiet stereo sine: small enough to encode quickly in every test.
const std::vector<unsigned char>& shortSine() {
    // The function-local static is encoded on the first call and shared by later callers, so the
    // encoding cost is paid once per run. Callers get a const reference and must copy the bytes
    // before changing them.
    static const std::vector<unsigned char> bytes = encodeVorbis(sine(22050, 440.0, 0.5f));
    return bytes;
}

// Two seconds of a sound whose every stretch differs (three unrelated sines, different per
// channel), for telling positions apart.
const std::vector<unsigned char>& busySound() {
    static const std::vector<unsigned char> bytes = [] {
        const std::uint32_t frames = 88200;
        std::vector<float> samples(2 * frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double t = i / 44100.0;
            // Samples are interleaved, left then right. The t * (1 + t) phase makes the second
            // tone sweep, from 1733 Hz at the start to 1733 * (1 + 2t) = 8665 Hz at two seconds,
            // so no stretch repeats. The amplitudes 0.3 and 0.2 sum to 0.5 and cannot clip.
            samples[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 311.0 * t) +
                                                0.2 * std::sin(2 * M_PI * 1733.0 * t * (1 + t)));
            // This phase sweeps too, from 194 Hz up to 582 Hz, so the right channel never matches
            // the left and swapped channels would show.
            samples[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 97.0 * t * (2 + t)));
        }
        return encodeVorbis(samples);
    }();
    return bytes;
}

// A plain TEST, not the fixture, because the fixture's SetUp would open the output. Calls that
// need the device report INIT, while calls that take a handle report HANDLE, since no channel can
// exist yet.
TEST(BassWithoutInit, CallsFailWithTheirErrorCodes) {
    const std::vector<unsigned char>& bytes = shortSine();
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_PRESCAN), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Start());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_ChannelPlay(1, TRUE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelIsActive(1), BASS_ACTIVE_STOPPED);
    // Without an output nothing is mixed, but a tool still gets its silence.
    std::vector<std::int16_t> mixed(8, 77);
    // The buffer starts at 77 so that zeros prove it was written. Four stereo frames fill all
    // eight samples.
    advanceDrivenOutput(4, mixed.data());
    EXPECT_EQ(mixed, std::vector<std::int16_t>(8, 0));
}

// The fixture is not used here, since its SetUp would already have made the first BASS_Init. The
// refused device must leave nothing open, or the next call would fail with ALREADY.
TEST(BassInit, RefusesOtherDevicesAndASecondInit) {
    platform::bass::useDrivenOutput(true);
    EXPECT_FALSE(BASS_Init(2, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    ASSERT_TRUE(BASS_Init(1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_FALSE(BASS_Init(1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    // The refused second init must not disturb the first, so there is still one output to free.
    EXPECT_TRUE(BASS_Free());
    platform::bass::useDrivenOutput(false);
}

TEST_F(DrivenOutput, StreamCreationRejectsWhatIsNotVorbis) {
    const std::vector<unsigned char>& valid = shortSine();
    struct Case {
        // Held apart from the length because the empty case still owns one byte: its pointer is
        // valid and only the length of 0 can cause the refusal.
        std::vector<unsigned char> bytes;
        QWORD length; // of the bytes, as passed
        int expected;
        const char* what;
    };
    const std::string text = "This is not music at all, just some text.";
    std::vector<unsigned char> oggGarbage = {'O', 'g', 'g', 'S', 0, 2};
    oggGarbage.resize(200, 0xA5);
    // The cases fail at successively later points: no data, no Ogg mark, a mark with nothing
    // usable behind it, then real headers cut off. The 58 bytes are a 27-byte page header, one
    // lacing byte and the 30-byte Vorbis identification packet.
    const Case cases[] = {
        {{0}, 0, BASS_ERROR_ILLPARAM, "empty file"},
        {{text.begin(), text.end()}, text.size(), BASS_ERROR_FILEFORM, "text"},
        {oggGarbage, oggGarbage.size(), BASS_ERROR_FILEFORM, "an Ogg page mark and garbage"},
        {{valid.begin(), valid.begin() + 58}, 58, BASS_ERROR_FILEFORM, "first page only"},
        {{valid.begin(), valid.begin() + 4000}, 4000, BASS_ERROR_FILEFORM, "headers cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored in the fixture's list rather than passed through open(), which would always pass
        // the full size of the vector as the length.
        files.push_back(c.bytes);
        EXPECT_EQ(BASS_StreamCreateFile(TRUE, files.back().data(), 0, c.length, 0), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.expected);
    }
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, nullptr, 0, 100, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // A valid file still opens after all the refusals, and its success resets the error code to
    // BASS_OK.
    EXPECT_NE(open(valid), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

TEST_F(DrivenOutput, PositionIsExactlyTheFramesAdvanced) {
    const HSTREAM stream = open(busySound());
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
    std::uint64_t played = 0;
    // The steps add up to 49666 frames, short of the 88200 in the sound, so the stream never
    // reaches its end and the position must equal the running sum. The 0 checks that an empty step
    // moves nothing.
    for (const std::uint32_t step : {0u, 1u, 734u, 735u, 4096u, 44100u}) {
        advanceDrivenOutput(step);
        played += step;
        SCOPED_TRACE(played);
        const QWORD position = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
        EXPECT_EQ(position, framesToBytes(played));
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stream, position), played / 44100.0);
    }
}

TEST_F(DrivenOutput, LengthIsTheWholeStreamInOutputBytes) {
    const HSTREAM stream = open(busySound());
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), framesToBytes(88200));
    // A 48 kHz source is measured after its conversion to 44.1 kHz.
    const HSTREAM converted = open(encodeVorbis(sine(24000, 777.0, 0.5f, 48000), 2, 48000));
    ASSERT_NE(converted, 0u);
    // 24000 frames at 48 kHz last half a second, which is 22050 frames or 88200 bytes after
    // conversion.
    EXPECT_EQ(BASS_ChannelGetLength(converted, BASS_POS_BYTE), framesToBytes(22050));
    // The sum plus one matches neither open handle, so this asks about a channel that does not
    // exist.
    EXPECT_EQ(BASS_ChannelGetLength(stream + converted + 1, BASS_POS_BYTE), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Positions are asked and set in bytes only: any other mode is not available, whatever the
// channel, and without an output there is no channel to ask.
TEST_F(DrivenOutput, PositionsInAnotherModeAreNotAvailable) {
    const HSTREAM stream = open(busySound());
    ASSERT_NE(stream, 0u);
    // Asking, measuring and setting a position in `mode` all fail with `code`.
    const auto expectRefused = [stream](DWORD mode, int code) {
        EXPECT_EQ(BASS_ChannelGetPosition(stream, mode), QWORD(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), code);
        EXPECT_EQ(BASS_ChannelGetLength(stream, mode), QWORD(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), code);
        EXPECT_FALSE(BASS_ChannelSetPosition(stream, 0, mode));
        EXPECT_EQ(BASS_ErrorGetCode(), code);
    };
    constexpr DWORD kOtherMode = 1;
    expectRefused(kOtherMode, BASS_ERROR_NOTAVAIL);
    // The second round uses the valid byte mode, so only the missing channel can explain the
    // failure. TearDown frees again, which then merely returns FALSE.
    ASSERT_TRUE(BASS_Free());
    expectRefused(BASS_POS_BYTE, BASS_ERROR_HANDLE);
}

TEST(BassConversions, SecondsToBytesGivesWholeFrames) {
    struct Case {
        double seconds;
        QWORD bytes;
    };
    // Fractions of a frame are dropped: 20.625 s is 909562.5 frames, so 909562 * 4 = 3638248
    // bytes. Negative times and NaN give 0. No output is open here, so the conversion cannot
    // depend on handle 1 being a real channel.
    const Case cases[] = {
        {0.0, 0},         {1.0, 176400},     {1.5, 264600},
        {1.0 / 44100, 4}, {0.99 / 44100, 0}, {20.625, 3638248},
        {-1.0, 0},        {std::nan(""), 0}, {37.467105865478516, 6609196},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(1, c.seconds), c.bytes);
    }
    // A frame's own time converts back to that frame.
    for (const QWORD frame : {1ull, 3ull, 44099ull, 441001ull, 1652299ull, 158760000ull}) {
        SCOPED_TRACE(frame);
        // frame / 44100 is rarely exact in a double, and multiplying back can land just below the
        // whole number. Plain truncation would then lose a frame. The largest case is one hour,
        // 3600 * 44100 frames.
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(1, BASS_ChannelBytes2Seconds(1, frame * 4)), frame * 4);
    }
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(1, 264600), 1.5);
}

TEST_F(DrivenOutput, StatesThroughPlayPauseResumeAndTheEnd) {
    const HSTREAM stream = open(shortSine()); // 22050 frames
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
    // The output runs on while the stream has not been started. Only a playing stream may consume
    // frames.
    advanceDrivenOutput(100);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u) << "a stopped stream stays put";

    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
    advanceDrivenOutput(1000);
    ASSERT_TRUE(BASS_ChannelPause(stream));
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PAUSED);
    advanceDrivenOutput(5000);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), framesToBytes(1000));
    EXPECT_EQ(capture(16), std::vector<std::int16_t>(32, 0)) << "a paused stream is silent";

    // FALSE resumes without rewinding, so 500 more frames lead from 1000 to 1500, and the 5000
    // frames that passed during the pause count for nothing.
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
    advanceDrivenOutput(500);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), framesToBytes(1500));

    // Starving stands for an output without data: the stream reports STALLED and holds its
    // position, then plays on without another BASS_ChannelPlay once the starving ends.
    starveDrivenOutput(true);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STALLED);
    advanceDrivenOutput(500);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), framesToBytes(1500));
    starveDrivenOutput(false);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);

    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u) << "restart goes back to 0";
    // One frame short of the 22050, so the next single frame pins the exact moment of the change
    // to STOPPED.
    advanceDrivenOutput(22049);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
    advanceDrivenOutput(1);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED) << "at its end a stream stops";
    advanceDrivenOutput(1000);
    // An ended stream keeps its end position rather than going back to 0 or running past its
    // length.
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), framesToBytes(22050));
    EXPECT_FALSE(BASS_ChannelPause(stream));

    // Once freed, the handle is dead for each later call, a second free included.
    ASSERT_TRUE(BASS_StreamFree(stream));
    EXPECT_FALSE(BASS_ChannelPlay(stream, TRUE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), static_cast<QWORD>(-1));
    EXPECT_FALSE(BASS_StreamFree(stream));
}

TEST_F(DrivenOutput, SeekingIsSampleAccurateAndTakesWholeFrames) {
    const HSTREAM stream = open(busySound());
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    advanceDrivenOutput(30001);
    // capture() also advances the output, so the stream stands at frame 33001 afterwards. The
    // further 12345 frames make the seek below a real jump backwards.
    const std::vector<std::int16_t> first = capture(3000);
    advanceDrivenOutput(12345);

    // The 3 extra bytes are less than one 4-byte frame, so the position is rounded down to frame
    // 30001.
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, framesToBytes(30001) + 3, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), framesToBytes(30001));
    const std::vector<std::int16_t> again = capture(3000);
    int largest = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // The 16-bit samples are promoted to int before the subtraction, so the difference cannot
        // overflow. One step of difference is allowed.
        largest = std::max(largest, std::abs(first[i] - again[i]));
    }
    EXPECT_LE(largest, 1) << "the sound after a seek is the sound first heard there";
    // Two silent captures would also match, so the first must hold real sound.
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 3000) << "the sound is not silence";

    // The end itself is a valid target, but one frame beyond it is refused and leaves the position
    // where it was.
    EXPECT_TRUE(BASS_ChannelSetPosition(stream, framesToBytes(88200), BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED) << "seeking to the end ends it";
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, framesToBytes(88201), BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), framesToBytes(88200));
}

TEST_F(DrivenOutput, MixedOutputCarriesTheStreamsSound) {
    const HSTREAM stream = open(shortSine());
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    const std::vector<std::int16_t> mixed = capture(4410);
    int peak = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < 4410; ++i) {
        EXPECT_EQ(mixed[2 * i], mixed[2 * i + 1]) << "at frame " << i;
        peak = std::max(peak, std::abs(static_cast<int>(mixed[2 * i])));
        // Compares the signs of neighbouring left samples, with zero counted as positive. The i >
        // 0 test comes first because 2 * i - 2 would wrap around at i = 0. A 440 Hz sine crosses
        // zero 880 times a second, hence 88 in 4410 frames.
        if (i > 0 && (mixed[2 * i - 2] < 0) != (mixed[2 * i] < 0)) {
            ++crossings;
        }
    }
    EXPECT_NEAR(peak, 16384, 600) << "a 0.5 sine";
    EXPECT_NEAR(crossings, 88, 2) << "440 Hz: 88 zero crossings in 0.1 s";
}

// Streams of other rates and channel counts play at 44.1 kHz stereo with the right length and
// pitch: the same tone lands on the same spectrum bin.
struct Format {
    long rate;
    int channels;
};

// Joins the fixture's open output with GetParam(), so each format runs as a test of its own with a
// fresh output.
class OtherFormats : public DrivenOutput, public ::testing::WithParamInterface<Format> {};

TEST_P(OtherFormats, PlayAtTheRightLengthAndPitch) {
    const Format format = GetParam();
    // Half a second at the source's own rate, whatever that rate is.
    const std::uint32_t sourceFrames = static_cast<std::uint32_t>(format.rate / 2);
    const HSTREAM stream =
        open(encodeVorbis(sine(sourceFrames, binFrequency(12), 0.5f, format.rate, format.channels),
                          format.channels, format.rate));
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    // A quarter of a second in, the middle of the sound, so the 512-frame window lies wholly
    // inside it.
    advanceDrivenOutput(11025);
    const std::vector<float> bins = spectrumOf(stream);
    // A full-scale sine on a bin centre reads 0.25 there and 0.125 in each neighbour, so this 0.5
    // sine reads half of that. A wrong pitch would move the peak to another bin.
    EXPECT_NEAR(bins[12], 0.125f, 0.005f);
    EXPECT_NEAR(bins[11], 0.0625f, 0.005f);
    EXPECT_LT(bins[40], 0.002f);
    advance(44100);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
    // Multiplying before dividing keeps the result exact: 16000 * 44100 / 32000 = 22050. Each of
    // the listed rates gives 22050.
    const std::uint64_t expectedFrames = std::uint64_t{sourceFrames} * 44100 / format.rate;
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), framesToBytes(expectedFrames));
}

INSTANTIATE_TEST_SUITE_P(Formats, OtherFormats,
                         ::testing::Values(Format{44100, 1}, Format{22050, 1}, Format{48000, 2},
                                           Format{32000, 6}, Format{96000, 8}),
                         [](const auto& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so a case reads like 48000Hz2ch.
                             return std::to_string(info.param.rate) + "Hz" +
                                    std::to_string(info.param.channels) + "ch";
                         });

TEST_F(DrivenOutput, ResampledStreamsSeekSampleAccurately) {
    const HSTREAM stream = open(encodeVorbis(sine(24000, 777.0, 0.5f, 48000), 2, 48000));
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    // Output frame 9999 falls at source frame 9999 * 48000 / 44100, about 10883.27. The seek
    // therefore has to restore a place between two source frames, not just a whole one.
    advanceDrivenOutput(9999);
    const std::vector<std::int16_t> first = capture(2000);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, framesToBytes(9999), BASS_POS_BYTE));
    const std::vector<std::int16_t> again = capture(2000);
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_LE(std::abs(first[i] - again[i]), 1) << "at sample " << i;
    }
}

// Damaged files either fail with a format error or give a stream that plays to its end; never
// anything worse (the sanitizer build watches for the rest).
TEST_F(DrivenOutput, DamagedFilesFailCleanlyOrPlay) {
    const std::vector<unsigned char>& valid = shortSine();
    std::vector<std::vector<unsigned char>> damaged;
    // Cuts are dense at the start, every 7 bytes up to 204, where the headers begin, then every
    // 331 bytes to keep the number of files down.
    for (std::size_t size = 1; size < valid.size(); size += size < 200 ? 7 : 331) {
        damaged.emplace_back(valid.begin(), valid.begin() + static_cast<long>(size));
    }
    // A fixed seed repeats the same flips from run to run, so the traced index identifies a
    // failing file.
    std::srand(12345);
    for (int flip = 0; flip < 60; ++flip) {
        std::vector<unsigned char> bytes = valid;
        const std::size_t at = static_cast<std::size_t>(std::rand()) % bytes.size();
        // XOR with a single set bit changes exactly one bit, so the file always differs from the
        // valid one.
        bytes[at] = static_cast<unsigned char>(bytes[at] ^ (1u << (std::rand() % 8)));
        damaged.push_back(std::move(bytes));
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        const HSTREAM stream = open(damaged[i]);
        if (stream == 0) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
            continue;
        }
        ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
        // More than the 22050 frames of the undamaged sound, so a stream still PLAYING afterwards
        // would be stuck.
        advance(30000);
        std::vector<float> bins(256);
        // The result is ignored on purpose: the call only has to cope with a stream in whatever
        // state the damage left it.
        BASS_ChannelGetData(stream, bins.data(), BASS_DATA_FFT512);
        EXPECT_NE(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING) << "ended or stalled";
        EXPECT_TRUE(BASS_StreamFree(stream));
    }
}

} // namespace
} // namespace testing_audio
