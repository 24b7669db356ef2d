// The capture tool: its command line, its frame timing, and whole captures of a small demo made
// by the test (solid-colour pictures, a short piece of sines, chosen sync keys), compared with
// headless renders of the same music positions and, where ffmpeg exists, checked with ffprobe.
#include "app/FrameLoop.h"
#include "app/Timeline.h"
#include "audio/BassPlayer.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/bass/BassDriven.h"
#include "platform/d3d9/D3D9Readback.h"
#include "tests/support/DemoFiles.h"
#include "tools/capture/CaptureOptions.h"
#include "tools/capture/CaptureRun.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using capture::CaptureOptions;
using capture::Frame;

// Checks the capture code at three levels: the option parser and the arithmetic by themselves,
// runCapture() called in this process with a MemorySink as its output, and the built tool started
// through the shell. The last two use the CaptureRun fixture, whose SetUp() first writes the
// demo's data files; their paths are relative, so the working folder matters. renderReference()
// makes the frames to compare with. It changes state shared by the whole process, g_device and the
// driven output, so it resets both before it returns and must not overlap a capture.
TEST(CaptureOptions, ParsesEveryOption) {
    const char* arguments[] = {"--fps", "30",        "-o", "out.mkv", "--from",
                               "1.5",   "--seconds", "2",  "--scale", "3"};
    const CaptureOptions options = capture::parseCaptureOptions(10, arguments);
    EXPECT_EQ(options.fps, 30);
    EXPECT_EQ(options.output, "out.mkv");
    EXPECT_DOUBLE_EQ(options.fromSeconds, 1.5);
    ASSERT_TRUE(options.seconds.has_value());
    EXPECT_DOUBLE_EQ(*options.seconds, 2.0);
    EXPECT_EQ(options.scale, 3);
}

// With a count of 0 the parser must not touch the argument array, which is null here. An unset
// `seconds` is what stands for the whole piece, so it has to stay distinct from a number.
TEST(CaptureOptions, DefaultsCaptureTheWholePieceAtSixtyFrames) {
    const CaptureOptions options = capture::parseCaptureOptions(0, nullptr);
    EXPECT_EQ(options.fps, 60);
    EXPECT_EQ(options.scale, 1);
    EXPECT_DOUBLE_EQ(options.fromSeconds, 0.0);
    EXPECT_FALSE(options.seconds.has_value());
}

// The exact text matters because the tool prints it to the user. The pairs sit on the edges of the
// ranges, such as 0 for --fps and 9 for --scale, and the case with --from twice shows that a valid
// first value does not stop the second from being checked.
TEST(CaptureOptions, RejectsBadValuesWithTheOptionNamed) {
    struct Case {
        std::vector<const char*> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {{"--fps", "0"}, "--fps: not a number from 1 to 240: 0"},
        {{"--fps", "29.97"}, "--fps: not a whole number: 29.97"},
        {{"--fps", "abc"}, "--fps: not a number from 1 to 240: abc"},
        {{"--scale", "9"}, "--scale: not a number from 1 to 8: 9"},
        {{"--seconds", "-1"}, "--seconds: not a number above 0, up to 86400: -1"},
        {{"--seconds", "0"}, "--seconds: not a number above 0, up to 86400: 0"},
        {{"--from", "nan"}, "--from: not a number from 0 to 86400: nan"},
        {{"--from", "0.5", "--from", "86400.5"}, "--from: not a number from 0 to 86400: 86400.5"},
        {{"--fps"}, "missing value or unknown option: --fps"},
        {{"--colour", "red"}, "unknown option: --colour"},
        {{"-o", ""}, "-o: empty output name"},
    };
    for (const Case& test : cases) {
        // Labels a failure with the last argument, so each case needs at least one argument.
        SCOPED_TRACE(test.arguments.back());
        try {
            // A return from this call is the failure, reported by the next line. An exception of
            // another type is not caught here and fails the test through GoogleTest.
            capture::parseCaptureOptions(static_cast<int>(test.arguments.size()),
                                         test.arguments.data());
            ADD_FAILURE() << "accepted";
        } catch (const capture::UsageError& error) {
            EXPECT_EQ(error.message, test.expected);
        }
    }
}

TEST(CaptureTiming, FramesAdvanceTheMusicByExactlyTheRateOverFps) {
    struct Case {
        int fps;
        std::uint64_t frames;
        std::uint64_t samples;
    };
    // The counts are 44100 × frames / fps rounded down from the total, not a rounded step added
    // up. At 24 fps one frame is 1837.5 samples: 1 frame gives 1837 and 2 give 3675, while adding
    // 1837 each time would be 12 short after 24 frames and let sound and picture drift apart.
    const Case cases[] = {{30, 1, 1470}, {30, 60, 88200}, {60, 1, 735}, {24, 1, 1837},
                          {24, 2, 3675}, {24, 24, 44100}, {7, 7, 44100}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.fps);
        EXPECT_EQ(capture::sampleFramesBefore(test.frames, test.fps), test.samples);
    }
}

TEST(CaptureFrames, EnlargingRepeatsEachPixelInABlock) {
    const Frame small{2, 1, {0xFF112233, 0xFF445566}};
    const Frame large = capture::enlarge(small, 3);
    ASSERT_EQ(large.width, 6u);
    ASSERT_EQ(large.height, 3u);
    for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 6; ++x) {
            // Row y starts at y * 6. Each source pixel covers three columns in all three rows, so
            // only x decides the colour.
            EXPECT_EQ(large.pixels[y * 6 + x], x < 3 ? 0xFF112233u : 0xFF445566u);
        }
    }
}

// Keeps what a capture writes.
class MemorySink final : public capture::CaptureSink {
public:
    void writeFrame(const Frame& frame) override { frames.push_back(frame); }
    void writeAudio(const std::int16_t* samples, std::size_t count) override {
        // `count` is in stereo frames of two samples each, so audio.size() is twice the number of
        // sample frames; the tests below write their expected sizes as 2 × frames.
        audio.insert(audio.end(), samples, samples + 2 * count);
    }
    void finish() override { finished = true; }

    std::vector<Frame> frames;
    std::vector<std::int16_t> audio;
    bool finished = false;
};

constexpr int kPictureCount = Timeline::kPictureCount;

std::uint32_t pictureColour(int index) {
    // Only red varies, by 0x0B for each index: picture 0 is 0x102040 and picture 1 is 0x1B2040.
    // Different colours let the frame comparisons tell one picture from another. Red fits its byte
    // up to index 21 (0xF7); index 22 would spill into the bits above.
    return static_cast<std::uint32_t>(0x10 + index * 0x0B) << 16 | 0x2000u | 0x40u;
}

// A demo in a scratch folder: every picture a solid colour, three seconds of tones, an index
// track that changes picture every 4 rows (about 0.6 s), a throbbing scale and a flash every
// 8 rows.
class CaptureRun : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // Must come before the first relative path is used, since the data folder and the files
        // below are meant to land in the scratch folder.
        scratch.emplace();
        fs::create_directory("data");
        for (int index = 0; index < kPictureCount; ++index) {
            // The banner gets its own shape, 64 by 3, where the other pictures are 16 by 12.
            const bool banner = index == Timeline::kBannerIndex;
            write(demo_content::kPictures[static_cast<std::size_t>(index)],
                  demo_files::solidBmp(banner ? 64 : 16, banner ? 3 : 12, pictureColour(index)));
        }
        write(demo_content::kIntroPicture, demo_files::solidBmp(16, 12, 0x123456));
        write(demo_content::kFlashPicture, demo_files::solidBmp(4, 4, 0xFFFFFF));
        write(demo_content::kFlickerPicture1, demo_files::solidBmp(16, 12, 0x00C000));
        write(demo_content::kFlickerPicture2, demo_files::solidBmp(16, 12, 0x0000C0));
        write(demo_content::kMusic,
              demo_files::toneOgg(3.0, {{demo_files::binFrequency(12), 0.5f},
                                        {demo_files::binFrequency(204), 0.3f}}));
        std::vector<demo_files::SyncKey> index, scale, flash;
        for (int row = 0; row < 160; row += 4) {
            // The value goes up by one with each key and returns to 0 after 18: row 72 gives 18
            // and row 76 gives 0. The keys reach row 156, far past the 20 or so rows that three
            // seconds of music cover.
            index.push_back({row, row / 4 % 19, false});
        }
        for (int row = 0; row < 160; row += 8) {
            // Rows 0, 16, 32 and so on get 2000 and rows 8, 24, 40 and so on get 100, so the value
            // swings between the two.
            scale.push_back({row, row % 16 ? 100 : 2000, true});
            flash.push_back({row, 1, false});
        }
        write(demo_files::syncFileName(demo_content::kIndexTrack), demo_files::syncFile(index));
        write(demo_files::syncFileName(demo_content::kValueTrack), demo_files::syncFile(scale));
        write(demo_files::syncFileName(demo_content::kFlashTrack), demo_files::syncFile(flash));
    }
    void TearDown() override { scratch.reset(); }

    static void write(const std::string& name, const std::vector<unsigned char>& bytes) {
        demo_files::writeFile(fs::path("data") / name, bytes);
    }

    // Optional so that the folder is made in SetUp() and removed in TearDown(), rather than living
    // as long as the fixture object.
    std::optional<demo_files::ScratchFolder> scratch;
};

// The frames a viewer of the demo would see at frames i / fps of the music, rendered here with
// the timeline itself on a headless device with the driven output.
std::vector<Frame> renderReference(int fps, int frameCount) {
    platform::bass::useDrivenOutput(true);
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters = platform::d3d9::headlessPresentParameters(640, 480);
    IDirect3DDevice9* device = nullptr;
    direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
    // Set before the timeline starts up, which takes no device argument.
    g_device = device;
    std::vector<Frame> frames;
    {
        // The inner scope destroys the timeline while the device still exists and g_device still
        // points to it; only then are they released below.
        Timeline timeline;
        // The capture's own seed, so that whatever the timeline draws at random can match what
        // runCapture() shows.
        timeline.startUp(nullptr, capture::kCaptureSeed);
        // Whole samples only, so the reference is exact just for rates that divide 44100: 30 gives
        // 1470, while 24 would lose half a sample on each frame.
        const std::uint32_t step = static_cast<std::uint32_t>(44100 / fps);
        for (int index = 0; index < frameCount; ++index) {
            // Checks the music position before drawing, so a mismatch shows up as a timing fault
            // and not merely as different pixels. Frame 2 at 30 fps must be at 2940 / 44100 s.
            EXPECT_FLOAT_EQ(timeline.getPlayer()->getTime(), float(index * step) / 44100.0f);
            drawFrame(timeline);
            const auto buffer = platform::d3d9::readColorBuffer(device);
            frames.push_back(Frame{buffer.width, buffer.height, buffer.pixels});
            // Moves the music after the frame is read, so frame 0 shows time 0.
            platform::bass::advanceDrivenOutput(step);
        }
    }
    g_device = nullptr;
    device->Release();
    direct3d->Release();
    platform::bass::useDrivenOutput(false);
    return frames;
}

TEST_F(CaptureRun, TwoSecondsAtThirtyFramesEqualTheHeadlessRendersOfTheSamePositions) {
    CaptureOptions options;
    options.fps = 30;
    options.seconds = 2.0;
    MemorySink sink;
    std::uint64_t lastReport = 0;
    const std::uint64_t frames =
        capture::runCapture(options, sink, [&](std::uint64_t done, std::uint64_t total) {
            // Progress must arrive once per frame, from 1 to 60 with no gap or repeat; lastReport
            // carries the previous count between calls.
            EXPECT_EQ(done, lastReport + 1);
            EXPECT_EQ(total, 60u);
            lastReport = done;
        });
    EXPECT_EQ(frames, 60u);
    ASSERT_EQ(sink.frames.size(), 60u);
    EXPECT_TRUE(sink.finished);
    EXPECT_EQ(sink.audio.size(), 2u * 88200u);

    // Rendered only after the capture has returned, because both rely on the same process-wide
    // device and sound output.
    const std::vector<Frame> reference = renderReference(30, 60);
    int differentFrames = 0;
    for (int index = 0; index < 60; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(sink.frames[index].width, 640u);
        // Counts the frames that differ instead of comparing the vectors in an expectation, which
        // keeps two whole 640 by 480 pixel arrays out of the failure message.
        if (sink.frames[index].pixels != reference[index].pixels) {
            ++differentFrames;
        }
    }
    EXPECT_EQ(differentFrames, 0);
    // The index track changes picture every 4 rows, so the capture is not one still picture.
    EXPECT_NE(sink.frames.front().pixels, sink.frames.back().pixels);
}

TEST_F(CaptureRun, TwoCapturesAreIdenticalAndTheSoundIsTheMusic) {
    CaptureOptions options;
    // A rate that does not divide 44100: frames take 1837.5 samples on average, yet one second
    // must still give exactly 44100 sample frames, and two runs must agree on every one.
    options.fps = 24;
    options.seconds = 1.0;
    MemorySink first, second;
    capture::runCapture(options, first, [](std::uint64_t, std::uint64_t) {});
    capture::runCapture(options, second, [](std::uint64_t, std::uint64_t) {});
    ASSERT_EQ(first.frames.size(), 24u);
    EXPECT_EQ(first.audio.size(), 2u * 44100u);
    EXPECT_EQ(first.audio, second.audio);
    for (std::size_t index = 0; index < first.frames.size(); ++index) {
        EXPECT_EQ(first.frames[index].pixels, second.frames[index].pixels) << index;
    }

    // The tones are loud: the sound is not silence.
    long long energy = 0;
    for (std::int16_t sample : first.audio) {
        energy += std::abs(sample);
    }
    EXPECT_GT(energy / static_cast<long long>(first.audio.size()), 1000);
}

TEST_F(CaptureRun, StartingLaterCapturesTheSameFramesAsTheWholeRunShowsThere) {
    CaptureOptions whole;
    whole.fps = 20;
    whole.seconds = 2.0;
    // Copied after fps is set, so both captures use the same 20 frames a second and their frames
    // fall on the same music positions.
    CaptureOptions later = whole;
    later.fromSeconds = 1.0;
    later.seconds = 1.0;
    MemorySink wholeSink, laterSink;
    capture::runCapture(whole, wholeSink, [](std::uint64_t, std::uint64_t) {});
    capture::runCapture(later, laterSink, [](std::uint64_t, std::uint64_t) {});
    ASSERT_EQ(laterSink.frames.size(), 20u);
    for (std::size_t index = 0; index < 20; ++index) {
        // One second at 20 fps is 20 frames, so frame 0 of the later capture is frame 20 of the
        // whole one.
        EXPECT_EQ(laterSink.frames[index].pixels, wholeSink.frames[20 + index].pixels) << index;
    }
    // Skips one second of stereo samples in the whole capture. std::equal reads as many samples
    // from there as the later capture holds, so the whole one must be at least that much longer.
    EXPECT_TRUE(std::equal(laterSink.audio.begin(), laterSink.audio.end(),
                           wholeSink.audio.begin() + 2 * 44100));
}

TEST_F(CaptureRun, WithoutSecondsTheCaptureRunsToTheEndOfTheMusic) {
    CaptureOptions options;
    options.fps = 10;
    MemorySink sink;
    capture::runCapture(options, sink, [](std::uint64_t, std::uint64_t) {});
    // `seconds` stays unset: 3 seconds of music at 10 fps make 30 frames.
    EXPECT_EQ(sink.frames.size(), 30u);
}

TEST_F(CaptureRun, OptionsThatGiveNoFrameAreUsageErrors) {
    struct Case {
        const char* what;
        double from;
        std::optional<double> seconds;
        const char* expected;
    };
    // The music is 3 seconds long.
    const Case cases[] = {
        {"a start past the music", 200, std::nullopt,
         "--from: 200 is not before the end of the music, which is 3 seconds long"},
        {"a start at its very end", 3, 1.0,
         "--from: 3 is not before the end of the music, which is 3 seconds long"},
        {"less than one frame", 1, 0.04,
         "--seconds: 0.04 is shorter than one frame at 10 frames a second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At 10 fps a frame lasts 0.1 s, which is why 0.04 s holds none. The options themselves
        // are in the ranges the parser accepts; these errors need the length of the music, so they
        // come from runCapture().
        CaptureOptions options;
        options.fps = 10;
        options.fromSeconds = c.from;
        options.seconds = c.seconds;
        MemorySink sink;
        try {
            capture::runCapture(options, sink, [](std::uint64_t, std::uint64_t) {});
            ADD_FAILURE() << "captured " << sink.frames.size() << " frames";
        } catch (const capture::UsageError& error) {
            EXPECT_EQ(error.message, c.expected);
        }
        // The error has to come before anything is written to the sink.
        EXPECT_TRUE(sink.frames.empty());
    }
    // The last frame before the end is still there to capture.
    CaptureOptions options;
    options.fps = 10;
    // From 2.9 s there are 4410 samples left, exactly one frame at 10 fps.
    options.fromSeconds = 2.9;
    MemorySink sink;
    EXPECT_EQ(capture::runCapture(options, sink, [](std::uint64_t, std::uint64_t) {}), 1u);
}

TEST_F(CaptureRun, AMissingPictureEndsTheCaptureWithTheLoadersMessage) {
    // Removed after SetUp() has written the full set, so this is the one file the loader cannot
    // find.
    fs::remove(fs::path("data") / "paint.png");
    CaptureOptions options;
    MemorySink sink;
    try {
        capture::runCapture(options, sink, [](std::uint64_t, std::uint64_t) {});
        ADD_FAILURE() << "the capture ran without paint.png";
    } catch (const std::string& error) {
        EXPECT_EQ(error, "Failed to load paint.png\nfile not found: paint.png");
    }
    EXPECT_TRUE(sink.frames.empty());
}

// Returns what the command writes to standard output, joined from pieces of up to 255 characters.
// Standard error is included only if the command redirects it, the exit status is dropped, and the
// result is empty when the pipe cannot be opened.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

bool haveCommand(const char* name) {
    // `command -v` is built into the shell, so it has to go through std::system; it succeeds when
    // the name can be run.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(CaptureRun, TheToolWritesAVideoOfTheRightLengthWithSound) {
    if (!haveCommand("ffmpeg") || !haveCommand("ffprobe")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const std::string tool = GRUMBLEFERN_CAPTURE;
    // The tool starts in the scratch folder and inherits the dummy SDL drivers from this process.
    ASSERT_EQ(std::system((tool + " -o clip.mp4 --fps 30 --seconds 2 2>/dev/null").c_str()), 0);
    // -count_frames makes ffprobe decode the stream and count, so the number does not come from
    // the file's header.
    const std::string frames = run("ffprobe -v error -count_frames -select_streams v:0 "
                                   "-show_entries stream=nb_read_frames -of csv=p=0 clip.mp4");
    // std::stoi throws on empty text, so a silent ffprobe fails the test here.
    EXPECT_EQ(std::stoi(frames), 60);
    const std::string size = run("ffprobe -v error -select_streams v:0 -show_entries "
                                 "stream=width,height -of csv=p=0 clip.mp4");
    EXPECT_EQ(size, "640,480\n");
    const double duration = std::stod(run("ffprobe -v error -show_entries format=duration "
                                          "-of csv=p=0 clip.mp4"));
    // Allows for sound that does not end on the last picture: AAC is coded in blocks of 1024
    // samples, about 23 ms at 44.1 kHz.
    EXPECT_NEAR(duration, 2.0, 0.05);
    const std::string audio = run("ffprobe -v error -select_streams a:0 -show_entries "
                                  "stream=codec_name,sample_rate,channels -of csv=p=0 clip.mp4");
    EXPECT_EQ(audio, "aac,44100,2\n");
}

TEST_F(CaptureRun, TheToolWritesNumberedFramesAndAWaveFileIntoAFolder) {
    const std::string tool = GRUMBLEFERN_CAPTURE;
    ASSERT_EQ(std::system((tool + " -o frames --fps 10 --seconds 1 --scale 2 2>/dev/null").c_str()),
              0);
    int pngs = 0;
    for (const auto& entry : fs::directory_iterator("frames")) {
        pngs += entry.path().extension() == ".png";
    }
    EXPECT_EQ(pngs, 10);
    // 44-byte header, then one second of 16-bit stereo.
    EXPECT_EQ(fs::file_size("frames/music.wav"), 44u + 44100u * 4u);
    SDL_Surface* first = IMG_Load("frames/frame000000.png");
    // Stops the test on null, because the lines below read through the pointer.
    ASSERT_NE(first, nullptr) << IMG_GetError();
    // --scale 2 doubles the 640 by 480 picture.
    EXPECT_EQ(first->w, 1280);
    EXPECT_EQ(first->h, 960);
    SDL_FreeSurface(first);
}

// The exit status of a command run by the shell, or -1 when it did not end by itself.
int exitStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    // The status is the shell's, which passes on that of the command; a program that is not found
    // gives 127, so it cannot pass for the 1 or 2 expected below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CaptureRun, TheToolFailsWithAClearMessageAndStatus) {
    const std::string tool = GRUMBLEFERN_CAPTURE;
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case usageErrors[] = {
        {"--fps 0", "grumblefern-capture: --fps: not a number from 1 to 240: 0\nusage: "},
        {"--seconds 0", "grumblefern-capture: --seconds: not a number above 0, up to 86400: 0\n"},
        {"-o frames --from 200",
         "grumblefern-capture: --from: 200 is not before the end of the music, which is 3 "
         "seconds long\nusage: "},
    };
    for (const Case& c : usageErrors) {
        SCOPED_TRACE(c.arguments);
        // Each case runs twice, here for the status with the messages thrown away, and below for
        // the text with standard error merged into the pipe.
        EXPECT_EQ(exitStatus(tool + " " + c.arguments + " 2>/dev/null"), 2);
        const std::string output = run(tool + " " + c.arguments + " 2>&1");
        // rfind with position 0 can match only at the start, so the message must come first, with
        // nothing printed before it.
        EXPECT_EQ(output.rfind(c.message, 0), 0u) << output;
        // Telling in the third case, which names the folder: its start time can only be judged
        // against the music, and that must happen before the output is made.
        EXPECT_FALSE(fs::exists("frames")) << "nothing is made for a usage error";
    }
    fs::remove(fs::path("data") / "plumwhist1.ogg");
    // Status 1 marks a capture that failed, as opposed to 2 for wrong usage.
    EXPECT_EQ(exitStatus(tool + " -o frames 2>/dev/null"), 1);
    const std::string output = run(tool + " -o frames 2>&1");
    // Searched for anywhere in the output, unlike the usage errors above, so other text may
    // surround it.
    EXPECT_NE(output.find("Failed to load plumwhist1.ogg\nfile not found"), std::string::npos)
        << output;
}

} // namespace
