// The orbit capture (--scene) on a small scene the test writes: a red square at the origin seen
// by the viewer's orbit camera. Two captures give the same frames (compared by hash), the orbit
// turns with the frame's time alone, the sound is silence of the frames' length, and a scene
// that cannot be read stops the capture before anything is written.
#include "tools/capture/SceneCapture.h"
#include "engine/resources/GlobalDevice.h"
#include "tests/engine/render/MeshFile.h"
#include "tests/support/HeadlessDevice.h"
#include "tools/capture/CaptureOptions.h"
#include "tools/view/SceneView.h"
#include "tools/view/ViewerOptions.h"

#include "datafile/DataFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using capture::CaptureOptions;
using capture::Frame;

class FrameSink final : public capture::CaptureSink {
public:
    void writeFrame(const Frame& frame) override {
        // FNV-1a over the pixels: the frames are compared by hash, as a person would compare
        // two recordings.
        std::uint64_t hash = 14695981039346656037ull;
        for (std::uint32_t pixel : frame.pixels) {
            hash = (hash ^ pixel) * 1099511628211ull;
        }
        hashes.push_back(hash);
        frames.push_back(frame);
    }
    void writeAudio(const std::int16_t* samples, std::size_t count) override {
        audio.insert(audio.end(), samples, samples + 2 * count);
    }
    void finish() override { finished = true; }

    std::vector<std::uint64_t> hashes;
    std::vector<Frame> frames;
    std::vector<std::int16_t> audio;
    bool finished = false;
};

class SceneCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "scene-capture-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        writeScene();
        options.scene = (folder / "scene.xml").string();
        options.fps = 8;
        options.seconds = 1.5;
    }
    void TearDown() override {
        dataFileSettings() = saved;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // The square, its material and the scene, as every test starts with them.
    void writeScene() const {
        enginetest::MeshFile mesh;
        mesh.u32(4).vertex(-1, -1, 0).vertex(1, -1, 0).vertex(1, 1, 0).vertex(-1, 1, 0);
        mesh.u32(1).submesh("red.xml", {0, 1, 2, 0, 2, 3});
        write("square.mesh", mesh.bytes);
        write("red.xml", R"(<material><ambient r="0" g="0" b="0" a="1"/>
            <diffuse r="0" g="0" b="0" a="1"/><emissive r="1" g="0" b="0" a="1"/>
            <cull mode="none"/></material>)");
        write("scene.xml", R"(<scene><object name="square" mesh="square.mesh"/></scene>)");
    }

    DataFileSettings saved = dataFileSettings();
    fs::path folder;
    CaptureOptions options;
};

const capture::ProgressReport kNoProgress = [](std::uint64_t, std::uint64_t) {};

TEST_F(SceneCaptureTest, TwoCapturesHaveTheSameFramesAndTheOrbitTurns) {
    FrameSink first;
    FrameSink second;
    EXPECT_EQ(capture::runSceneCapture(options, first, kNoProgress), 12u);
    EXPECT_EQ(capture::runSceneCapture(options, second, kNoProgress), 12u);
    ASSERT_EQ(first.hashes.size(), 12u);
    EXPECT_EQ(first.hashes, second.hashes);
    EXPECT_TRUE(first.finished);
    EXPECT_EQ(first.frames[0].width, 640u);
    EXPECT_EQ(first.frames[0].height, 480u);
    // Each frame shows the square from further round: no two neighbours are the same picture.
    for (std::size_t i = 1; i < first.hashes.size(); ++i) {
        EXPECT_NE(first.hashes[i], first.hashes[i - 1]) << i;
    }
    // 1.5 s of silence at 44.1 kHz, stereo.
    EXPECT_EQ(first.audio.size(), 2u * 66150u);
    EXPECT_EQ(std::count(first.audio.begin(), first.audio.end(), 0),
              static_cast<std::ptrdiff_t>(first.audio.size()));
}

TEST_F(SceneCaptureTest, FramesDependOnTheirTimeOnlyAndMatchTheViewersOrbit) {
    FrameSink whole;
    capture::runSceneCapture(options, whole, kNoProgress);
    CaptureOptions later = options;
    later.fromSeconds = 1.0;
    later.seconds = 0.5;
    FrameSink part;
    EXPECT_EQ(capture::runSceneCapture(later, part, kNoProgress), 4u);
    ASSERT_EQ(part.hashes.size(), 4u);
    EXPECT_EQ(part.hashes, std::vector<std::uint64_t>(whole.hashes.end() - 4, whole.hashes.end()));

    // Frame 0 is the viewer's own orbit at yaw 0, as grumblefern-view first frames it.
    EXPECT_FLOAT_EQ(capture::orbitYawAt(0, 8), 0.0f);
    EXPECT_NEAR(capture::orbitYawAt(24, 8), std::numbers::pi_v<float> / 2, 1e-5f)
        << "a quarter turn in a quarter of the turn's 12 s";
    EXPECT_NEAR(capture::orbitYawAt(96, 8), 0.0f, 1e-6f) << "a whole turn";
    enginetest::HeadlessDevice device(640, 480);
    viewer::ViewerOptions viewerOptions;
    viewerOptions.scene = *options.scene;
    viewer::SceneView view(viewer::useSceneSource(viewerOptions));
    g_device->BeginScene();
    view.draw();
    g_device->EndScene();
    EXPECT_EQ(platform::d3d9::readColorBuffer(g_device).pixels, whole.frames[0].pixels);
}

TEST_F(SceneCaptureTest, SceneThatCannotBeReadStopsBeforeAnythingIsWritten) {
    const struct {
        const char* file;
        const char* bytes;
        const char* message;
    } cases[] = {
        {"scene.xml", "<scene><object", "Failed to load scene.xml\n"},
        {"square.mesh", "MESH", "Failed to load square.mesh\nNot a MESH1-file"},
        {"red.xml", R"(<material><cull mode="up"/></material>)", "invalid cull mode"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file);
        writeScene();
        write(test.file, test.bytes);
        FrameSink sink;
        try {
            capture::runSceneCapture(options, sink, kNoProgress);
            ADD_FAILURE() << "captured";
        } catch (const std::string& error) {
            EXPECT_NE(error.find(test.message), std::string::npos) << error;
        }
        EXPECT_TRUE(sink.hashes.empty());
        EXPECT_FALSE(sink.finished);
    }
}

TEST(SceneCaptureOptions, SceneIsAnOptionOfItsOwn) {
    const char* arguments[] = {"--scene", "room.xml", "--seconds", "3"};
    const CaptureOptions options = capture::parseCaptureOptions(4, arguments);
    EXPECT_EQ(options.scene, "room.xml");
    const char* empty[] = {"--scene", ""};
    try {
        capture::parseCaptureOptions(2, empty);
        ADD_FAILURE() << "accepted";
    } catch (const capture::UsageError& error) {
        EXPECT_EQ(error.message, "--scene: empty scene name");
    }
}

} // namespace
