// The music player on the driven output with music files made in the test.
#include "tests/audio/PlayerFixture.h"
#include "tests/datafile/TestArchive.h"
#include "tests/support/VorbisTestFile.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace testing_audio {
namespace {

using platform::bass::advanceDrivenOutput;

// Three seconds of a full-scale sine on the centre of spectrum bin 12.
const std::vector<unsigned char>& music() {
    // Encoded once, at the first call, and shared by the tests that use it; the static keeps the
    // returned reference valid.
    static const std::vector<unsigned char> bytes =
        encodeVorbis(sine(3 * 44100, binFrequency(12), 32767.0f / 32768.0f));
    return bytes;
}

TEST_F(PlayerFixture, NoAudioOutputMeansCouldNotInitBass) {
    platform::bass::useDrivenOutput(false);
    const char* old = std::getenv("SDL_AUDIODRIVER");
    // Copied before setenv, which may invalidate the pointer getenv returned. After that, old
    // serves only to tell set from unset, so that an unset variable is unset again rather than
    // left empty.
    const std::string previous = old != nullptr ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(thrownText([] { BassPlayer player(nullptr); }), "could not init bass");
    if (old != nullptr) {
        setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
}

TEST_F(PlayerFixture, LoadFailuresNameTheFileAndTheReason) {
    writeFile("empty.ogg", {});
    const std::string text = "Not music, only words.";
    writeFile("words.ogg", {text.begin(), text.end()});
    writeFile("cut.ogg", {music().begin(), music().begin() + 100});
    // The archive holds damaged.ogg with a wrong CRC, and none of the others.
    testing_archive::Entry damaged;
    damaged.name = "damaged.ogg";
    damaged.content = music();
    // Packed equals content, so the entry is plainly stored and the wrong CRC is the one thing
    // that makes it fail.
    damaged.packed = damaged.content;
    damaged.crcOverride = 0x12345678;
    writeFile("content.rar", testing_archive::Archive().file(damaged).bytes());
    dataFileSettings().archiveName = (folder / "content.rar").string();
    struct Case {
        const char* name;
        const char* expected;
    };
    // The empty and the cut file are read successfully and fail only when the stream is created.
    // The archive lacks plumwhist1.ogg, yet the message does not mention that, while it does
    // mention the CRC mismatch of an entry that was there.
    const Case cases[] = {
        {"plumwhist1.ogg", "Failed to load plumwhist1.ogg\nfile not found"},
        {"empty.ogg",
         "Failed to load empty.ogg\nZero-length music file. File is proabelby corrupted."},
        {"words.ogg", "Failed to load words.ogg\nThe file's format is not recognised/supported."},
        {"cut.ogg", "Failed to load cut.ogg\nThe file's format is not recognised/supported."},
        {"damaged.ogg",
         "Failed to load damaged.ogg\nfile not found (in the archive: CRC mismatch)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BassPlayer player(nullptr);
        EXPECT_EQ(thrownText([&] { player.load(c.name, 2.0); }), c.expected);
        EXPECT_EQ(player.stream, 0u);
        // A failed load leaves the player as if nothing had been loaded.
        EXPECT_EQ(thrownText([&] { player.play(); }), "no music file loaded");
    }
}

TEST_F(PlayerFixture, PlayBeforeLoadThrows) {
    BassPlayer player(nullptr);
    EXPECT_EQ(player.stream, 0u);
    EXPECT_EQ(player.file, nullptr);
    EXPECT_EQ(thrownText([&] { player.play(); }), "no music file loaded");
}

TEST_F(PlayerFixture, TimeIsTheFramesHeardOver44100) {
    writeFile("plumwhist1.ogg", music());
    BassPlayer player(nullptr);
    player.load("plumwhist1.ogg", 0.0);
    ASSERT_NE(player.stream, 0u);
    ASSERT_NE(player.file, nullptr);
    player.play();
    // play alone moves nothing: the position advances with the driven output.
    EXPECT_EQ(player.getTime(), 0.0f);
    std::uint64_t played = 0;
    // The steps add up to 1, 736, 1472, 45572 and 57917 frames, inside the 132300 of the music, so
    // its end does not cap the time.
    for (const std::uint32_t step : {1u, 735u, 736u, 44100u, 12345u}) {
        advanceDrivenOutput(step);
        played += step;
        SCOPED_TRACE(played);
        EXPECT_FLOAT_EQ(player.getTime(), static_cast<float>(played / 44100.0));
    }
}

TEST_F(PlayerFixture, StartPositionIsAppliedByPlay) {
    writeFile("plumwhist1.ogg", music());
    struct Case {
        double start;
        QWORD bytes;
    };
    // A start is turned into bytes at 176400 a second, so 0.1 gives 17640. A negative one is kept
    // in startSeconds as given, but playback begins at 0.
    for (const Case c : {Case{0.0, 0}, Case{1.5, 264600}, Case{0.1, 17640}, Case{-2.0, 0}}) {
        SCOPED_TRACE(c.start);
        BassPlayer player(nullptr);
        player.load("plumwhist1.ogg", c.start);
        EXPECT_EQ(player.startSeconds, c.start);
        player.play();
        EXPECT_EQ(BASS_ChannelGetPosition(player.stream, BASS_POS_BYTE), c.bytes);
        EXPECT_EQ(BASS_ChannelIsActive(player.stream), BASS_ACTIVE_PLAYING);
    }
}

TEST_F(PlayerFixture, SpectrumFollowsTheMusic) {
    writeFile("plumwhist1.ogg", music());
    BassPlayer player(nullptr);
    for (const float value : player.spectrum) {
        EXPECT_EQ(value, 0.0f);
    }
    player.load("plumwhist1.ogg", 0.0);
    player.play();
    advanceDrivenOutput(20000);
    player.updateSpectrum();
    // A Hann window spreads a tone on a bin centre into both neighbours at half its height, hence
    // 0.125 beside 0.25.
    EXPECT_NEAR(player.spectrum[12], 0.25f, 0.004f);
    EXPECT_NEAR(player.spectrum[11], 0.125f, 0.004f);
    EXPECT_NEAR(player.spectrum[13], 0.125f, 0.004f);
    EXPECT_LT(player.spectrum[100], 0.002f);
    EXPECT_EQ(player.spectrumAt(0.05f), player.spectrum[12]);
}

TEST_F(PlayerFixture, SpectrumAtPicksTheBinOfARelativePosition) {
    BassPlayer player(nullptr);
    for (int bin = 0; bin < 256; ++bin) {
        // Each bin holds its own number, so the value returned names the bin chosen.
        player.spectrum[bin] = static_cast<float>(bin);
    }
    struct Case {
        float position;
        float bin;
    };
    // The position is scaled by 255 and cut: 0.84 gives 214.2 and so 214, where a factor of 256
    // would give 215. Positions out of range are held to the ends and NaN goes to 0, which must be
    // settled before the conversion, as turning NaN or an infinity into an int is undefined.
    const Case cases[] = {
        {-1.0f, 0},
        {0.0f, 0},
        {0.05f, 12},
        {0.8f, 204},
        {0.84f, 214},
        {1.0f, 255},
        {2.0f, 255},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 255},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(player.spectrumAt(c.position), c.bin);
    }
}

TEST_F(PlayerFixture, MusicEndsStoppedAndTimeStaysAtItsEnd) {
    writeFile("plumwhist1.ogg", encodeVorbis(sine(4410, 300.0, 0.5f)));
    BassPlayer player(nullptr);
    player.load("plumwhist1.ogg", 0.0);
    player.play();
    // A whole second is played of music lasting 4410 frames, so a time that ran on with the output
    // would read 1.0 instead of 0.1.
    advanceDrivenOutput(44100);
    EXPECT_EQ(BASS_ChannelIsActive(player.stream), BASS_ACTIVE_STOPPED);
    EXPECT_FLOAT_EQ(player.getTime(), 0.1f);
    player.updateSpectrum();
    EXPECT_EQ(player.spectrumAt(0.05f), 0.0f) << "nothing is heard after the end";
}

TEST_F(PlayerFixture, ASecondLoadReplacesTheFirst) {
    writeFile("a.ogg", music());
    BassPlayer player(nullptr);
    player.load("a.ogg", 0.0);
    const HSTREAM first = player.stream;
    player.load("a.ogg", 1.0);
    EXPECT_NE(player.stream, first);
    // Asking about the freed handle sets the error code read next, so no other library call may
    // come between the two.
    EXPECT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << "the first stream is freed";
    player.play();
    EXPECT_EQ(player.getTime(), 1.0f);
}

} // namespace
} // namespace testing_audio
