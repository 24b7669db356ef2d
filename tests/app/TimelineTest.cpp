// The demo's timeline on a headless 640×480 device with the driven audio output, run frame by
// frame at chosen music positions in a scratch folder of small content files: solid-colour
// pictures (so each frame's picture is known by its colour), a short piece of sines, and sync
// files of chosen keys.
#include "app/Timeline.h"
#include "app/FrameLoop.h"
#include "audio/BassPlayer.h"
#include "engine/resources/GlobalDevice.h"
#include "platform/bass/BassDriven.h"
#include "platform/d3d9/D3D9Readback.h"
#include "platform/win32/Win32Testing.h"
#include "tests/support/DemoFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using demo_files::SyncKey;
using platform::d3d9::ColorBuffer;

constexpr std::uint32_t kGrey = 0xC0C0C0;
constexpr std::uint32_t kIntro = 0x123456;
constexpr std::uint32_t kId1 = 0x00C000;
constexpr std::uint32_t kId2 = 0x0000C0;
constexpr double kRowsPerSecond = 512.0 / 11.0 / 60.0 * 8.0; // first tempo segment
constexpr int kSampleRate = 44100;

std::string pictureName(int index) {
    return demo_content::kPictures[static_cast<std::size_t>(index)];
}

// Dark, distinct colours, so that a flash on top of them stays measurable.
std::uint32_t pictureColour(int index) {
    return static_cast<std::uint32_t>(0x08 + index * 0x0A) << 16 | 0x3000u |
           static_cast<std::uint32_t>(0x10 + (index % 4) * 0x10);
}

// The music's time of the middle of a row in the first tempo segment.
double secondsOfRow(double row) {
    return row / kRowsPerSecond;
}

class TimelineRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        platform::bass::useDrivenOutput(true);
        // A low tone at the centre of bin 12 and a high one at bin 204, none near bin 214.
        music = demo_files::toneOgg(
            6.0, {{demo_files::binFrequency(12), 0.4f}, {demo_files::binFrequency(204), 0.2f}});
        windowless.emplace(640, 480);
        device = windowless->get();
    }
    static void TearDownTestSuite() {
        windowless.reset();
        platform::bass::useDrivenOutput(false);
    }
    void SetUp() override {
        g_device = device;
        platform::win32::resetForTesting();
        platform::win32::setMessageBoxDialogs(false);
        scratch.emplace();
        fs::create_directory("data");
        for (int index = 0; index < Timeline::kPictureCount; ++index) {
            const bool banner = index == Timeline::kBannerIndex;
            writeData(pictureName(index), demo_files::solidBmp(banner ? 64 : 16, banner ? 3 : 12,
                                                               pictureColour(index)));
        }
        writeData(demo_content::kIntroPicture, demo_files::solidBmp(16, 12, kIntro));
        writeData(demo_content::kFlashPicture, demo_files::solidBmp(4, 4, 0xFFFFFF));
        writeData(demo_content::kFlickerPicture1, demo_files::solidBmp(16, 12, kId1));
        writeData(demo_content::kFlickerPicture2, demo_files::solidBmp(16, 12, kId2));
        writeData(demo_content::kMusic, music);
    }
    void TearDown() override {
        timeline.reset();
        scratch.reset();
        platform::win32::resetForTesting();
    }

    static void writeData(const std::string& name, const std::vector<unsigned char>& bytes) {
        demo_files::writeFile(fs::path("data") / name, bytes);
    }
    static void writeTrack(const demo_content::TrackName& track, const std::vector<SyncKey>& keys) {
        writeData(demo_files::syncFileName(track), demo_files::syncFile(keys));
    }

    void start(unsigned seed = 1) {
        timeline = std::make_unique<Timeline>();
        timeline->startUp(nullptr, seed);
    }
    // Moves the music to `seconds` (never backwards) and renders one frame as the loop does.
    ColorBuffer frameAt(double seconds) {
        const auto target = static_cast<std::uint64_t>(std::llround(seconds * kSampleRate));
        if (target > playedFrames) {
            platform::bass::advanceDrivenOutput(static_cast<std::uint32_t>(target - playedFrames));
            playedFrames = target;
        }
        drawFrame(*timeline);
        return platform::d3d9::readColorBuffer(device);
    }

    static std::uint32_t rgb(const ColorBuffer& buffer, unsigned x, unsigned y) {
        return buffer.at(x, y) & 0x00FFFFFFu;
    }
    // Pixels of the picture that are not of the colour.
    static int countOther(const ColorBuffer& buffer, std::uint32_t colour) {
        int other = 0;
        for (std::uint32_t pixel : buffer.pixels) {
            other += (pixel & 0x00FFFFFFu) != colour ? 1 : 0;
        }
        return other;
    }

    static inline std::vector<unsigned char> music;
    static inline std::optional<platform::d3d9::WindowlessDevice> windowless;
    static inline IDirect3DDevice9* device = nullptr;
    std::optional<demo_files::ScratchFolder> scratch;
    std::unique_ptr<Timeline> timeline;
    std::uint64_t playedFrames = 0;
};

TEST_F(TimelineRun, StartUpShowsTheLoadingPictureAndSetsLinearFiltering) {
    start();
    const ColorBuffer loading = platform::d3d9::readColorBuffer(device);
    EXPECT_EQ(countOther(loading, kIntro), 0);
    for (DWORD stage = 0; stage < 8; ++stage) {
        for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
            DWORD value = 0;
            device->GetSamplerState(stage, type, &value);
            EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR)) << "stage " << stage;
        }
    }
    EXPECT_EQ(timeline->getScrollStart(), -31337.0f);
}

TEST_F(TimelineRun, WithoutSyncFilesTitleOneStaysStraightAndUnflashed) {
    start();
    for (double seconds : {0.0, 0.5, 1.3, 2.7, 4.0}) {
        SCOPED_TRACE(seconds);
        const ColorBuffer picture = frameAt(seconds);
        EXPECT_EQ(countOther(picture, pictureColour(0)), 0);
        for (float offset : timeline->getPictureLayer(0)->cornerOffsets) {
            EXPECT_EQ(offset, 0.0f);
        }
        EXPECT_FLOAT_EQ(timeline->getEffectTime(), static_cast<float>(seconds) * 2.1175f);
    }
    timeline.reset();
    // Every track is written back: the two sentinels.
    for (const demo_content::TrackName& track : demo_content::kTracks) {
        const fs::path file = fs::path("data") / demo_files::syncFileName(track);
        SCOPED_TRACE(file);
        const auto bytes = demo_files::readFile(file);
        EXPECT_EQ(bytes, demo_files::syncFile({{INT32_MIN, 0, false}, {INT32_MAX, 0, false}}));
    }
}

// A seed whose first draws of the flicker make no flicker for `frames` frames.
unsigned seedWithoutFlicker(int frames) {
    for (unsigned seed = 1;; ++seed) {
        std::srand(seed);
        bool flicker = false;
        for (int frame = 0; frame < frames && !flicker; ++frame) {
            const double x = static_cast<double>(std::rand() % 4096) / 4096;
            const double y = static_cast<double>(std::rand() % 4096) / 4096;
            flicker = x * y > 0.9;
        }
        if (!flicker) {
            return seed;
        }
    }
}

TEST_F(TimelineRun, IndexTrackChoosesThePictureAndClampsAbove18) {
    std::vector<SyncKey> keys;
    for (int row = 0; row <= 21; ++row) {
        keys.push_back({row, row, false});
    }
    writeTrack(demo_content::kIndexTrack, keys);
    start(seedWithoutFlicker(4));
    for (int row = 0; row <= 21; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const ColorBuffer picture = frameAt(secondsOfRow(row + 0.5));
        if (row == Timeline::kBannerIndex) {
            // The banner's first frame: its left edge on the centre line.
            EXPECT_EQ(rgb(picture, 319, 240), kGrey);
            EXPECT_EQ(rgb(picture, 320, 240), pictureColour(Timeline::kBannerIndex));
            continue;
        }
        const int shown = std::min(row, 18);
        EXPECT_EQ(countOther(picture, pictureColour(shown)), 0)
            << "centre 0x" << std::hex << rgb(picture, 320, 240);
    }
}

TEST_F(TimelineRun, FlickerFollowsTheRandomSequenceOfItsSeed) {
    writeTrack(demo_content::kIndexTrack, {{0, 18, false}});
    constexpr int kFrames = 120;
    // The expected colour of each frame, from the same draws the flicker makes.
    auto expectedFrames = [](unsigned seed) {
        std::srand(seed);
        std::vector<std::uint32_t> colours;
        int flickers = 0;
        bool pending = false;
        for (int frame = 0; frame < kFrames; ++frame) {
            if (pending) {
                colours.push_back(kId1);
                pending = false;
                continue;
            }
            const double x = static_cast<double>(std::rand() % 4096) / 4096;
            const double y = static_cast<double>(std::rand() % 4096) / 4096;
            pending = x * y > 0.9;
            flickers += pending ? 1 : 0;
            colours.push_back(pending ? kId2 : pictureColour(18));
        }
        return std::make_pair(colours, flickers);
    };
    unsigned seed = 1;
    while (expectedFrames(seed).second < 2) {
        ++seed;
    }
    const std::vector<std::uint32_t> expected = expectedFrames(seed).first;
    start(seed);
    for (int frame = 0; frame < kFrames; ++frame) {
        const ColorBuffer picture = frameAt(frame / 60.0);
        ASSERT_EQ(countOther(picture, expected[static_cast<std::size_t>(frame)]), 0)
            << "frame " << frame << " seed " << seed << ": centre 0x" << std::hex
            << rgb(picture, 320, 240) << ", expected 0x"
            << expected[static_cast<std::size_t>(frame)];
    }
}

TEST_F(TimelineRun, FlickerCutShortByAnotherPictureEndsWhenLjReturns) {
    writeTrack(demo_content::kIndexTrack, {{0, 18, false}, {1, 0, false}, {2, 18, false}});
    // A seed whose first flicker starts within the first 40 draws, at draw `first`.
    auto firstFlicker = [](unsigned seed) {
        std::srand(seed);
        for (int draw = 0; draw < 40; ++draw) {
            const double x = static_cast<double>(std::rand() % 4096) / 4096;
            const double y = static_cast<double>(std::rand() % 4096) / 4096;
            if (x * y > 0.9) {
                return draw;
            }
        }
        return -1;
    };
    unsigned seed = 1;
    while (firstFlicker(seed) < 0) {
        ++seed;
    }
    const int first = firstFlicker(seed);
    start(seed);
    // Row 0 shows lj.png: its frames run up to the one that starts the flicker.
    for (int frame = 0; frame <= first; ++frame) {
        const ColorBuffer picture = frameAt(secondsOfRow(0.9 * frame / (first + 1)));
        EXPECT_EQ(countOther(picture, frame == first ? kId2 : pictureColour(18)), 0)
            << "frame " << frame;
    }
    EXPECT_EQ(timeline->getFlickerPending(), 1);
    // Row 1 shows another picture; the flicker waits.
    EXPECT_EQ(countOther(frameAt(secondsOfRow(1.5)), pictureColour(0)), 0);
    EXPECT_EQ(timeline->getFlickerPending(), 1);
    // Back on lj.png: the flicker's second frame, without drawing random numbers.
    EXPECT_EQ(countOther(frameAt(secondsOfRow(2.5)), kId1), 0);
    EXPECT_EQ(timeline->getFlickerPending(), 0);
    const int nextDraw = std::rand();
    std::srand(seed);
    for (int draw = 0; draw < 2 * (first + 1); ++draw) {
        std::rand();
    }
    EXPECT_EQ(std::rand(), nextDraw) << "the timeline drew random numbers in that frame";
}

TEST_F(TimelineRun, BannerStartsAtScrollZeroAndKeepsScrollingWhileAway) {
    writeTrack(demo_content::kIndexTrack,
               {{0, 0, false}, {8, 15, false}, {16, 0, false}, {24, 15, false}});
    start();
    EXPECT_EQ(countOther(frameAt(secondsOfRow(4)), pictureColour(0)), 0);

    const double first = secondsOfRow(8.5);
    ColorBuffer picture = frameAt(first);
    EXPECT_EQ(timeline->getScrollStart(), timeline->getEffectTime());
    EXPECT_EQ(rgb(picture, 319, 240), kGrey);
    EXPECT_EQ(rgb(picture, 320, 240), pictureColour(15));
    EXPECT_EQ(rgb(picture, 639, 0), pictureColour(15));

    // 0.3 s later: the strip (32 clip units wide) has slid left by 32 × d ÷ 50 clip units.
    const float scrollStart = timeline->getScrollStart();
    picture = frameAt(first + 0.3);
    const double d = 0.3 * 2.1175;
    const double edge = 320.0 - 320.0 * 32.0 * d / 50.0; // about 198.9
    EXPECT_EQ(rgb(picture, static_cast<unsigned>(edge) - 2, 240), kGrey);
    EXPECT_EQ(rgb(picture, static_cast<unsigned>(edge) + 2, 240), pictureColour(15));

    EXPECT_EQ(countOther(frameAt(secondsOfRow(20)), pictureColour(0)), 0);

    // Back on the banner much later: it did not start again, it went on sliding.
    picture = frameAt(secondsOfRow(24.5));
    EXPECT_EQ(timeline->getScrollStart(), scrollStart);
    EXPECT_EQ(countOther(picture, pictureColour(15)), 0)
        << "left edge 0x" << std::hex << rgb(picture, 0, 240);
}

TEST_F(TimelineRun, FlashFadesOverOneUnitOfEffectTime) {
    writeTrack(demo_content::kFlashTrack, {{8, 1, false}, {16, 1, false}});
    start();
    const std::uint32_t base = pictureColour(0);
    auto added = [&](const ColorBuffer& picture) {
        // What the flash added to the red channel, at the centre.
        return static_cast<int>((rgb(picture, 320, 240) >> 16) & 0xFF) -
               static_cast<int>((base >> 16) & 0xFF);
    };
    EXPECT_EQ(added(frameAt(secondsOfRow(6))), 0) << "before any trigger";

    const double trigger = secondsOfRow(8.2);
    ColorBuffer picture = frameAt(trigger);
    EXPECT_EQ(timeline->getFlashStart(), timeline->getEffectTime());
    EXPECT_EQ(countOther(picture, base), 0) << "opacity 0 in the trigger's own frame";

    struct Step {
        double later; // seconds of music after the trigger
        int expectedAdd;
    };
    // d = later × 2.1175 units of effect time; the flash adds trunc((1 − d) × 255).
    const Step steps[] = {{0.1, 201}, {0.3, 93}, {0.45, 12}, {0.5, 0}, {1.0, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.later);
        picture = frameAt(trigger + step.later);
        EXPECT_NEAR(added(picture), step.expectedAdd, 1);
        if (step.expectedAdd == 0) {
            EXPECT_EQ(countOther(picture, base), 0);
        }
    }

    // A new trigger restarts the fade.
    const double second = secondsOfRow(16.2);
    frameAt(second);
    EXPECT_EQ(timeline->getFlashStart(), timeline->getEffectTime());
    EXPECT_NEAR(added(frameAt(second + 0.1)), 201, 1);
}

TEST_F(TimelineRun, SpectrumPushesTheCornersOfTheChosenPictureOnly) {
    // Scale 64 / 512: a corner moves by 16 × spectrum × 0.125 = 2 × spectrum.
    writeTrack(demo_content::kValueTrack, {{0, 64, false}});
    start();
    frameAt(1.0);
    const ImageLayer* shown = timeline->getPictureLayer(0);
    const float* c = shown->cornerOffsets;
    // Bin 12 carries a tone of amplitude 0.4 (0.25 × 0.4 = 0.1 in the spectrum), bin 204 one of
    // 0.2, bin 214 nothing.
    EXPECT_NEAR(c[0], 0.2f, 0.03f) << "bottom-left follows bin 12";
    EXPECT_EQ(c[3], c[0]) << "bottom-right follows bin 12";
    EXPECT_NEAR(c[1], 0.1f, 0.03f) << "top-left follows bin 204";
    EXPECT_LT(std::fabs(c[2]), 0.01f) << "top-right follows bin 214";
    for (float offset : timeline->getPictureLayer(1)->cornerOffsets) {
        EXPECT_EQ(offset, 0.0f) << "a picture not shown keeps its corners";
    }
}

TEST_F(TimelineRun, MissingOrBrokenContentStopsStartUpWithItsMessage) {
    struct Case {
        const char* what;
        std::string file;
        bool remove; // otherwise replaced by bytes that are not an image
        std::string message;
    };
    const Case cases[] = {
        {"missing loading picture", "intro.png", true,
         "Failed to load intro.png\nfile not found: intro.png"},
        {"missing picture", "paint.png", true,
         "Failed to load paint.png\nfile not found: paint.png"},
        {"missing flicker picture", "id2.png", true,
         "Failed to load id2.png\nfile not found: id2.png"},
        {"undecodable flash", "white.png", false,
         "Failed to load white.png\nfailed to load white.png"},
        {"missing music", "plumwhist1.ogg", true, "Failed to load plumwhist1.ogg\nfile not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.remove) {
            fs::remove(fs::path("data") / c.file);
        } else {
            writeData(c.file, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
        }
        const int status = runProgram([](HWND window) -> std::unique_ptr<FrameContent> {
            auto built = std::make_unique<Timeline>();
            built->startUp(window, 1);
            return built;
        });
        EXPECT_EQ(status, 1);
        const auto boxes = platform::win32::shownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].openWindows, 0);
        EXPECT_EQ(platform::win32::openWindowCount(), 0);
        TearDown();
    }
}

} // namespace
