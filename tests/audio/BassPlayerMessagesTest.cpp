// The player and the timer against a recording audio library: every stream error code's text,
// the calls made and their order, and isPlaying for every channel state.
#include "audio/SyncTimerBASS_Stream.h"
#include "tests/audio/FakeBass.h"
#include "tests/audio/PlayerFixture.h"

#include <algorithm>

namespace testing_audio {
namespace {

using fake_bass::script;
using Calls = std::vector<std::string>;

class PlayerCalls : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // The script is one static object, so without this reset the calls and answers left by an
        // earlier test would show up here.
        script() = fake_bass::Script{};
        writeFile("plumwhist1.ogg", {'m', 'u', 's', 'i', 'c'});
    }
};

TEST_F(PlayerCalls, EveryStreamErrorCodeHasItsText) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {1, "Insufficent memory."},
        {6, "The sample format is not supported by the device/drivers. If the stream is more than "
            "stereo or the BASS_SAMPLE_FLOAT flag is used, it could be that they are not supported "
            "(ie. no WDM drivers)."},
        {8, "BASS_Init has not been successfully called. This should not happen at all."},
        {20, "Zero-length music file. File is proabelby corrupted."},
        {21, "Couldn't initialize 3D support for the stream."},
        {37, "Only decoding streams (BASS_STREAM_DECODE) are allowed when using the \"no sound\" "
             "device."},
        {41, "The file's format is not recognised/supported."},
        {42, "The device/drivers do not support the requested speaker(s), or you're attempting to "
             "assign a stereo stream to a mono speaker."},
        {0, "Unknown or undocumented BASS-error code"},
        {2, "Unknown or undocumented BASS-error code"},
        {5, "Unknown or undocumented BASS-error code"},
        {-1, "Unknown or undocumented BASS-error code"},
        {1000, "Unknown or undocumented BASS-error code"},
    };
    // A zero handle is the failure answer, and load then asks for the error code to choose its
    // text.
    script().createResult = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        script().errorCode = c.code;
        BassPlayer player(nullptr);
        EXPECT_EQ(thrownText([&] { player.load("plumwhist1.ogg", 0.0); }),
                  std::string("Failed to load plumwhist1.ogg\n") + c.text);
    }
}

TEST_F(PlayerCalls, LifetimeCallsInOrder) {
    {
        // The block ends before the comparison so that the destructor's two calls, freeing the
        // stream and then the library, are in the list.
        BassPlayer player(nullptr);
        player.load("plumwhist1.ogg", 0.0);
        EXPECT_EQ(player.stream, 7u);
        player.play();
        player.updateSpectrum();
        // 0.5 * 255 is 127.5, cut to bin 127, and the fake fills bin k with k / 256.
        EXPECT_EQ(player.spectrumAt(0.5f), 127.0f / 256.0f);
    }
    const Calls expected = {
        "BASS_Init 1 44100 256 no-guid",
        "BASS_StreamCreateFile 1 music 0 5 131072",
        "BASS_Start",
        "BASS_ChannelPlay 7 1",
        "BASS_ChannelGetData 7 2147483648",
        "BASS_StreamFree 7",
        "BASS_Free",
    };
    EXPECT_EQ(script().calls, expected);
}

TEST_F(PlayerCalls, StartSecondsSeekAfterPlayUnlessZero) {
    struct Case {
        double start;
        Calls playCalls;
    };
    // 1.5 s is 1.5 * 176400 = 264600 bytes. 0.00001 s is 1.764 bytes, cut to 1, whereas the fake's
    // own conversion would cut to frame 0 and give 0.
    const Case cases[] = {
        {0.0, {"BASS_Start", "BASS_ChannelPlay 7 1"}},
        {1.5, {"BASS_Start", "BASS_ChannelPlay 7 1", "BASS_ChannelSetPosition 7 264600 0"}},
        {0.00001, {"BASS_Start", "BASS_ChannelPlay 7 1", "BASS_ChannelSetPosition 7 1 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        BassPlayer player(nullptr);
        player.load("plumwhist1.ogg", c.start);
        // Drops the calls of the constructor and load, and those of the previous player's
        // destructor, so that play alone is compared.
        script().calls.clear();
        player.play();
        EXPECT_EQ(script().calls, c.playCalls);
    }
}

TEST_F(PlayerCalls, FailedInitThrowsAndFreesNothing) {
    script().initResult = FALSE;
    // A constructor that throws leaves no object, so the destructor does not run and BASS_Free is
    // not called.
    EXPECT_EQ(thrownText([] { BassPlayer player(nullptr); }), "could not init bass");
    EXPECT_EQ(script().calls, Calls{"BASS_Init 1 44100 256 no-guid"});
}

TEST_F(PlayerCalls, FailedStreamLeavesNoStreamToFree) {
    script().createResult = 0;
    script().errorCode = BASS_ERROR_FILEFORM;
    {
        BassPlayer player(nullptr);
        // The start of 3.0 differs from the initial 0.0, so storing it before the stream is known
        // to exist would be noticed below.
        EXPECT_FALSE(thrownText([&] { player.load("plumwhist1.ogg", 3.0); }).empty());
        EXPECT_EQ(player.stream, 0u);
        EXPECT_EQ(player.startSeconds, 0.0) << "stored only on success";
    }
    EXPECT_EQ(script().calls.back(), "BASS_Free");
    EXPECT_EQ(std::count(script().calls.begin(), script().calls.end(), "BASS_StreamFree 0"), 0);
}

TEST_F(PlayerCalls, TimeIsThePositionOver176400) {
    BassPlayer player(nullptr);
    player.load("plumwhist1.ogg", 0.0);
    struct Case {
        QWORD position;
        float seconds;
    };
    for (const Case c : {Case{0, 0.0f}, Case{176400, 1.0f}, Case{264600, 1.5f},
                         Case{176400ull * 3600, 3600.0f}, Case{4, 1.0f / 44100}}) {
        script().position = c.position;
        EXPECT_FLOAT_EQ(player.getTime(), c.seconds) << c.position;
    }
}

TEST_F(PlayerCalls, TimerIsPlayingOnlyForThePlayingState) {
    SyncTimerBASS_Stream_VORN timer(7);
    struct Case {
        DWORD active;
        bool playing;
    };
    for (const Case c :
         {Case{BASS_ACTIVE_STOPPED, false}, Case{BASS_ACTIVE_PLAYING, true},
          Case{BASS_ACTIVE_STALLED, false}, Case{BASS_ACTIVE_PAUSED, false}, Case{4, false}}) {
        script().active = c.active;
        EXPECT_EQ(timer.isPlaying(), c.playing) << c.active;
    }
    // isPlaying records nothing, so the list holds just these three calls. Row 128 starts at
    // 20.625 s, which is frame 909562.5, cut to 909562, or 3638248 bytes; the timer adds 10 and
    // passes 3638258.
    timer.pause();
    timer.play();
    timer.setRow(128);
    const Calls expected = {"BASS_ChannelPause 7", "BASS_ChannelPlay 7 0",
                            "BASS_ChannelSetPosition 7 3638258 0"};
    EXPECT_EQ(script().calls, expected);
}

} // namespace
} // namespace testing_audio
