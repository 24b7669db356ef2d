// The scene viewer on a small scene the test writes (a red square facing a camera, a second
// camera off to the side): the orbit camera's framing and limits, the camera cycle, the window's
// mouse and keys, and the built command's shots and its refusals of bad input.
#include "tests/engine/render/MeshFile.h"
#include "tests/support/HeadlessDevice.h"
#include "tools/view/OrbitCamera.h"
#include "tools/view/SceneShot.h"
#include "tools/view/SceneView.h"
#include "tools/view/ViewerOptions.h"
#include "tools/view/ViewerWindow.h"

#include "datafile/DataFile.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// The fixture writes a mesh, a material and a scene into a ScratchFolder, and the tests reach them
// in two ways. Some load them inside the test process: useFolder points the shared data file
// settings at the folder, and a HeadlessDevice is created before the SceneView or ViewerWindow
// that reads the scene. Others start the built command with view, then check its status, its error
// text and the picture, which readPng turns into 32-bit pixels comparable with this colour. Since
// the settings are global to the process, SavedDataSettings restores them after each test that
// changes them.
constexpr std::uint32_t kRed = 0xFFFF0000u;

// A square of half-size s in the z = 0 plane, facing -z.
std::string squareMesh(float s, const std::string& material) {
    enginetest::MeshFile file;
    // Each count comes before the items it counts and must match them: four vertices here, one
    // submesh below. The six indices make two triangles that share the diagonal from vertex 0 to
    // vertex 2.
    file.u32(4);
    file.vertex(-s, -s, 0, 0, 0)
        .vertex(s, -s, 0, 1, 0)
        .vertex(s, s, 0, 1, 1)
        .vertex(-s, s, 0, 0, 1);
    file.u32(1).submesh(material, {0, 1, 2, 0, 2, 3});
    return file.bytes;
}

// Lit by nothing but its own glow, so its colour is known whatever the lights do.
constexpr char kRedMaterial[] = R"(<material>
  <ambient r="0" g="0" b="0" a="1"/><diffuse r="0" g="0" b="0" a="1"/>
  <emissive r="1" g="0" b="0" a="1"/><cull mode="none"/>
</material>)";

// The first camera looks at the square from 5 in front; the second from far off to the side,
// where the square is seen edge-on and the middle of the picture shows the background.
constexpr char kScene[] = R"(<scene>
  <object name="square" mesh="square.mesh"/>
  <camera name="front"><position x="0" y="0" z="-5"/></camera>
  <camera name="side"><position x="40" y="0" z="0"/></camera>
</scene>)";

class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // path is taken from that buffer afterwards.
        std::string pattern = (fs::temp_directory_path() / "viewer-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path = pattern;
    }
    ~ScratchFolder() {
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // The object owns the folder on disk, and a copy would delete it while the other one still
    // used it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    void write(const std::string& name, const std::string& bytes) const {
        // Truncating lets a test replace one of the standard files. Writing by size keeps the zero
        // bytes that mesh data contains.
        std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path path;
};

// Keeps the data file settings of the test run and puts them back.
class SavedDataSettings {
public:
    // The settings are copied, since dataFileSettings() gives access to the live object that tests
    // assign to.
    SavedDataSettings() : saved(dataFileSettings()) {}
    ~SavedDataSettings() { dataFileSettings() = saved; }
    SavedDataSettings(const SavedDataSettings&) = delete;
    SavedDataSettings& operator=(const SavedDataSettings&) = delete;

private:
    DataFileSettings saved;
};

class ViewerTest : public ::testing::Test {
protected:
    ViewerTest() {
        // The last argument 0 leaves a driver already set in the environment as it is.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        folder.write("square.mesh", squareMesh(1.0f, "red.xml"));
        folder.write("red.xml", kRedMaterial);
        folder.write("scene.xml", kScene);
    }

    // Points the data file layer at the scratch folder through the viewer's own choice.
    std::string useFolder() {
        // Returns the name to load the scene by, which is the bare file name because the folder
        // has moved into the settings.
        viewer::ViewerOptions options;
        options.scene = (folder.path / "scene.xml").string();
        return viewer::useSceneSource(options);
    }

    struct Run {
        int status;
        std::string errors;
    };

    // The built command with these arguments, its standard error kept.
    Run view(const std::vector<std::string>& arguments) const {
        const fs::path errors = folder.path / "stderr.txt";
        // The macro must be a string literal, as it is joined to its neighbours by the compiler.
        // Setting the variable on the command line overrides the inherited driver for this one
        // process.
        std::string command = "SDL_VIDEODRIVER=dummy '" GRUMBLEFERN_VIEW "'";
        for (const std::string& argument : arguments) {
            // Quoting each argument keeps spaces and empty values intact; an argument containing a
            // single quote would end the quoting early.
            command += " '" + argument + "'";
        }
        command += " 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(errors);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }

    // Members are destroyed in reverse order, so the folder is removed first and then the settings
    // that pointed at it are put back.
    SavedDataSettings savedSettings;
    ScratchFolder folder;
};

TEST_F(ViewerTest, OrbitFramesTheSceneAndStaysWithinItsLimits) {
    enginetest::HeadlessDevice device;
    const std::string name = useFolder();
    viewer::SceneView view(name);
    viewer::OrbitCamera& orbit = view.orbit();
    // The square's box: centre at the origin, half-diagonal sqrt(2).
    EXPECT_NEAR(orbit.target().x, 0.0f, 1e-6f);
    EXPECT_NEAR(orbit.target().z, 0.0f, 1e-6f);
    // Far enough that a sphere of that radius fits the 60 degree view: r / sin(30°).
    EXPECT_NEAR(orbit.distance(), std::sqrt(2.0f) / 0.5f, 1e-4f);
    const Vector3 eye = orbit.eye();
    EXPECT_NEAR(std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z), orbit.distance(), 1e-4f);
    EXPECT_GT(eye.z, 0.0f) << "yaw 0 looks along -z";
    EXPECT_GT(eye.y, 0.0f) << "from a little above";

    // Far more movement than the range of pitch allows, so the result must be the limit itself.
    // The next drag is twice as long, so it would pass the opposite limit even if the first had
    // not been cut off.
    orbit.drag(0, 100000);
    EXPECT_FLOAT_EQ(orbit.pitch(), viewer::OrbitCamera::kPitchLimit);
    orbit.drag(0, -200000);
    EXPECT_FLOAT_EQ(orbit.pitch(), -viewer::OrbitCamera::kPitchLimit);
    // Yaw starts at 0 and gains 0.01 radians per pixel, so 157 pixels give 1.57, just short of a
    // quarter turn. The eye's z is then about 2.83 times 0.0008 at most, well within the
    // tolerance.
    orbit.drag(157, 0);
    EXPECT_NEAR(orbit.yaw(), 1.57f, 1e-5f);
    EXPECT_NEAR(orbit.eye().z, 0.0f, 0.01f) << "a quarter turn looks from the side";

    // Each zoom step multiplies the distance by 0.85, so two steps take 2.83 to about 2.04.
    const float before = orbit.distance();
    orbit.zoom(2);
    EXPECT_NEAR(orbit.distance(), before * 0.85f * 0.85f, 1e-4f);
    // The limits scale with the scene's radius of about 1.414: the nearest distance is about 0.071
    // and the farthest about 70.7.
    orbit.zoom(1000);
    EXPECT_NEAR(orbit.distance(), std::sqrt(2.0f) * 0.05f, 1e-4f) << "nearest";
    orbit.zoom(-1000);
    EXPECT_NEAR(orbit.distance(), std::sqrt(2.0f) * 50.0f, 1e-3f) << "farthest";
}

TEST(ViewerBounds, HoldEveryFinitePointAndLeaveOutTheRest) {
    viewer::Bounds bounds;
    EXPECT_TRUE(bounds.empty);
    const float nan = std::nanf("");
    const float infinity = std::numeric_limits<float>::infinity();
    // A point with one bad coordinate must be dropped whole. Keeping the zeros of the first point,
    // for instance, would pull low.y down to 0 instead of 2. The bad point comes first so that it
    // also meets a box that is still empty.
    for (const Vector3& point : {Vector3{nan, 0, 0}, Vector3{1, 2, 3}, Vector3{0, infinity, 0},
                                 Vector3{-1, 4, 1}, Vector3{0, 0, -infinity}}) {
        bounds.include(point);
    }
    ASSERT_FALSE(bounds.empty);
    EXPECT_EQ(bounds.low.x, -1.0f);
    EXPECT_EQ(bounds.low.y, 2.0f);
    EXPECT_EQ(bounds.low.z, 1.0f);
    EXPECT_EQ(bounds.high.x, 1.0f);
    EXPECT_EQ(bounds.high.y, 4.0f);
    EXPECT_EQ(bounds.high.z, 3.0f);
    // The radius is half the box's diagonal: each side is 2 long, which gives about 1.73.
    EXPECT_FLOAT_EQ(bounds.radius(), 0.5f * std::sqrt(4.0f + 4.0f + 4.0f));
    EXPECT_EQ(bounds.centre().y, 3.0f);
}

TEST_F(ViewerTest, CamerasCycleThroughTheScenesAndTheOrbit) {
    enginetest::HeadlessDevice device;
    viewer::SceneView view(useFolder());
    ASSERT_EQ(view.cameraCount(), 2);
    // The starting camera is recorded before the first step, so four steps give five names. The
    // orbit takes its turn after the last scene camera, although cameraCount() leaves it out.
    std::vector<std::string> seen{view.cameraName()};
    for (int step = 0; step < 4; ++step) {
        view.nextCamera();
        seen.push_back(view.cameraName());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"front", "side", "orbit", "front", "side"}));
    try {
        // Cameras are numbered from 0, so 2 is the first number out of range in a scene with two.
        view.selectCamera(2);
        ADD_FAILURE() << "accepted";
    } catch (const std::string& error) {
        EXPECT_EQ(error, "the scene has no camera 2 (it has 2)");
    }
    // The refused selection must leave the camera that was current before it.
    EXPECT_EQ(view.cameraName(), "side");
}

TEST_F(ViewerTest, DraggingTurnsTheOrbitAndTheWheelZooms) {
    enginetest::HeadlessDevice device;
    viewer::ViewerWindow window(nullptr, useFolder(), viewer::ViewerOptions{});
    // Packs a position as mouse messages carry it, x in the low 16 bits and y in the next 16. The
    // casts to 16 bits keep the sign bits of a negative x from spilling into y.
    const auto at = [](int x, int y) {
        return static_cast<LPARAM>(static_cast<std::uint16_t>(y) << 16 |
                                   static_cast<std::uint16_t>(x));
    };
    const float startDistance = window.getView().orbit().distance();
    // A move with no button down turns nothing.
    EXPECT_TRUE(window.handle(WM_MOUSEMOVE, 0, at(10, 10)));
    EXPECT_EQ(window.getView().currentCamera(), 0);
    // The press is at x = 10 and the moves go to 60 and 110, two steps of 50 that make 100 pixels.
    // Measuring each move from the press would add 50 and 100 and turn the orbit by 150.
    EXPECT_TRUE(window.handle(WM_LBUTTONDOWN, MK_LBUTTON, at(10, 10)));
    EXPECT_TRUE(window.handle(WM_MOUSEMOVE, MK_LBUTTON, at(60, 10)));
    EXPECT_TRUE(window.handle(WM_MOUSEMOVE, MK_LBUTTON, at(110, 10)));
    // Dragging while a scene camera is showing switches the view to the orbit.
    EXPECT_EQ(window.getView().currentCamera(), viewer::SceneView::kOrbit);
    // Moves count from the last position, not from the press.
    EXPECT_NEAR(window.getView().orbit().yaw(), 100 * viewer::OrbitCamera::kRadiansPerPixel, 1e-5f);
    EXPECT_TRUE(window.handle(WM_LBUTTONUP, 0, at(110, 10)));
    // After the release a move of 190 pixels must leave the yaw alone.
    EXPECT_TRUE(window.handle(WM_MOUSEMOVE, 0, at(300, 10)));
    EXPECT_NEAR(window.getView().orbit().yaw(), 100 * viewer::OrbitCamera::kRadiansPerPixel, 1e-5f);

    // The wheel's movement travels in the high word of the parameter; a positive value means the
    // wheel was turned away from the user, which zooms in.
    const WPARAM oneNotchAway = static_cast<WPARAM>(WHEEL_DELTA) << 16;
    EXPECT_TRUE(window.handle(WM_MOUSEWHEEL, oneNotchAway, 0));
    EXPECT_NEAR(window.getView().orbit().distance(), startDistance * 0.85f, 1e-4f);

    // From the orbit the cycle returns to the first scene camera, and Tab then steps on just as C
    // does.
    EXPECT_TRUE(window.handle(WM_KEYDOWN, 'C', 0));
    EXPECT_EQ(window.getView().currentCamera(), 0);
    EXPECT_TRUE(window.handle(WM_KEYDOWN, VK_TAB, 0));
    EXPECT_EQ(window.getView().currentCamera(), 1);
    EXPECT_TRUE(window.handle(WM_KEYDOWN, 'O', 0));
    EXPECT_EQ(window.getView().currentCamera(), viewer::SceneView::kOrbit);
    EXPECT_FALSE(window.handle(WM_KEYDOWN, 'Q', 0)) << "left to the window";
}

// The picture written by a shot, read back.
std::vector<std::uint32_t> readPng(const fs::path& path, int& width, int& height) {
    // On failure the test is marked as failed and an empty list returned, with width and height
    // left as the caller set them. Callers start both at 0 and assert on the size before they
    // index the pixels.
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    if (loaded == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << IMG_GetError();
        return {};
    }
    // Whatever format the file loads in, each pixel becomes one 32-bit number with alpha on top,
    // then red, green and blue, the layout kRed uses.
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    width = surface->w;
    height = surface->h;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        // Rows are copied one by one because a surface may pad its rows, making the pitch larger
        // than width times 4.
        std::memcpy(pixels.data() + y * width,
                    static_cast<const char*>(surface->pixels) + y * surface->pitch,
                    static_cast<std::size_t>(width) * 4);
    }
    SDL_FreeSurface(surface);
    return pixels;
}

TEST_F(ViewerTest, ShotShowsTheSceneFromTheChosenCameraAtTheChosenSize) {
    const std::string scene = (folder.path / "scene.xml").string();
    const struct {
        const char* camera;
        std::uint32_t middle;
    } cases[] = {{"0", kRed}, {"1", viewer::kBackground}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.camera);
        const fs::path shot = folder.path / (std::string("shot") + test.camera + ".png");
        const Run run =
            view({scene, "--shot", shot.string(), "--size", "160x120", "--camera", test.camera});
        // Without a successful run there is no picture to read, so the test stops here with the
        // command's own error text.
        ASSERT_EQ(run.status, 0) << run.errors;
        int width = 0;
        int height = 0;
        const std::vector<std::uint32_t> pixels = readPng(shot, width, height);
        ASSERT_EQ(width, 160);
        ASSERT_EQ(height, 120);
        // Row 60, column 80 is the middle of a 160 by 120 picture, at index 9680. Setting the
        // alpha bits on the pixel leaves just the colour to be compared.
        EXPECT_EQ(pixels[60 * 160 + 80] | 0xFF000000u, test.middle);
        EXPECT_EQ(pixels[0] | 0xFF000000u, viewer::kBackground) << "the corner";
    }
    // Without --camera the first camera shows: the square fills the middle as it is projected,
    // 1 / (5 tan 30°) of the half-height each way.
    const fs::path shot = folder.path / "first.png";
    ASSERT_EQ(view({scene, "--shot", shot.string(), "--size", "160x120"}).status, 0);
    int width = 0;
    int height = 0;
    const std::vector<std::uint32_t> pixels = readPng(shot, width, height);
    ASSERT_EQ(pixels.size(), 160u * 120u);
    // With half the height being 60 pixels, the square reaches 60 / (5 × 0.577), about 20.8
    // pixels, above the middle. Its top edge is therefore near row 39, and rows 41 and 37 are
    // tested, a margin of two pixels for rounding at the edge.
    const double halfHeight = 60.0 / (5.0 * std::tan(30.0 * M_PI / 180.0));
    const int top = static_cast<int>(std::lround(60.0 - halfHeight));
    EXPECT_EQ(pixels[static_cast<std::size_t>((top + 2) * 160 + 80)] | 0xFF000000u, kRed);
    EXPECT_EQ(pixels[static_cast<std::size_t>((top - 2) * 160 + 80)] | 0xFF000000u,
              viewer::kBackground);
}

TEST_F(ViewerTest, BadInputEndsWithTheEnginesMessageAndStatusOne) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> extra;
        const char* message;
    };
    // Each case spoils one thing in an otherwise good scene. The index case, for example, has a
    // single vertex but refers to vertex 7, and the last case keeps the files intact and asks for
    // a camera that is not there.
    const Case cases[] = {
        {"missing mesh", {{"square.mesh", ""}}, {}, "Failed to load square.mesh\nFile not found"},
        {"broken mesh", {{"square.mesh", "MESH1\x04"}}, {}, "Truncated MESH1-file"},
        {"index out of range",
         {{"square.mesh",
           [] {
               enginetest::MeshFile file;
               file.u32(1).vertex(0, 0, 0).u32(1).submesh("red.xml", {0, 0, 7});
               return file.bytes;
           }()}},
         {},
         "Index out of range in MESH1-file"},
        {"broken material",
         {{"red.xml", R"(<material><cull mode="sideways"/></material>)"}},
         {},
         "Failed to load red.xml\ninvalid cull mode"},
        {"missing texture",
         {{"red.xml", R"(<material><texture file="gone.png"/></material>)"}},
         {},
         "file not found: gone.png"},
        {"broken scene",
         {{"scene.xml", "<scene><object name=\"a\" mesh=\"square.mesh\">"}},
         {},
         "Failed to load scene.xml\n"},
        {"no such camera", {}, {"--camera", "7"}, "the scene has no camera 7 (it has 2)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A new folder for each case keeps one case's broken files out of the next.
        ScratchFolder scratch;
        scratch.write("square.mesh", squareMesh(1.0f, "red.xml"));
        scratch.write("red.xml", kRedMaterial);
        scratch.write("scene.xml", kScene);
        for (const auto& [name, bytes] : test.files) {
            // Empty contents in the table mean that the file is removed, not that it is written
            // empty.
            if (bytes.empty()) {
                fs::remove(scratch.path / name);
            } else {
                scratch.write(name, bytes);
            }
        }
        std::vector<std::string> arguments{(scratch.path / "scene.xml").string(), "--shot",
                                           (scratch.path / "out.png").string()};
        arguments.insert(arguments.end(), test.extra.begin(), test.extra.end());
        const Run run = view(arguments);
        EXPECT_EQ(run.status, 1);
        // The message is searched for within the output, so text around it does not matter.
        EXPECT_NE(run.errors.find(test.message), std::string::npos) << run.errors;
        // A run that fails must not leave a picture behind.
        EXPECT_FALSE(fs::exists(scratch.path / "out.png"));
    }
    const Run missing = view({(folder.path / "nothing.xml").string(), "--shot", "x.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("Failed to load"), std::string::npos) << missing.errors;
    EXPECT_NE(missing.errors.find("File not found"), std::string::npos) << missing.errors;
}

TEST(ViewerOptions, RefusesWhatItCannotFollow) {
    // Arguments start directly with the user's own words, with no program name in front. The size
    // "0x10" is read as width 0 and height 10, not as a hexadecimal number, and fails because 0 is
    // below the minimum.
    const struct {
        std::vector<const char*> arguments;
        const char* message;
    } cases[] = {
        {{}, "no scene given"},
        {{"a.xml", "b.xml"}, "more than one scene: b.xml"},
        {{"a.xml", "--size", "640"}, "--size: not two whole numbers from 1 to 4096 as WxH: 640"},
        {{"a.xml", "--size", "0x10"}, "--size: not two whole numbers from 1 to 4096 as WxH: 0x10"},
        {{"a.xml", "--size", "10x-4"},
         "--size: not two whole numbers from 1 to 4096 as WxH: 10x-4"},
        {{"a.xml", "--size", "5000x10"},
         "--size: not two whole numbers from 1 to 4096 as WxH: 5000x10"},
        {{"a.xml", "--camera", "front"}, "--camera: not a camera number or \"orbit\": front"},
        {{"a.xml", "--shot", ""}, "--shot: empty file name"},
        {{"a.xml", "--shot"}, "missing value or unknown option: --shot"},
        {{"a.xml", "--colour", "red"}, "unknown option: --colour"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        try {
            viewer::parseViewerOptions(static_cast<int>(test.arguments.size()),
                                       test.arguments.data());
            // Reached when the parser returns without throwing, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const viewer::UsageError& error) {
            EXPECT_EQ(error.message, test.message);
        }
    }
    const char* good[] = {"s.xml", "--size", "320x200", "--camera", "orbit", "--shot", "o.png"};
    // The count must equal the number of entries in the array above.
    const viewer::ViewerOptions options = viewer::parseViewerOptions(7, good);
    EXPECT_EQ(options.scene, "s.xml");
    EXPECT_EQ(options.width, 320u);
    EXPECT_EQ(options.height, 200u);
    EXPECT_EQ(options.camera, viewer::SceneView::kOrbit);
    EXPECT_EQ(options.shot, "o.png");
}

TEST(ViewerOptions, SceneOnDiskIsReadFromItsFolderAndANameThroughTheDemosLayer) {
    // This test does not use the fixture, so it has to save and restore the shared settings
    // itself.
    SavedDataSettings saved;
    ScratchFolder folder;
    folder.write("room.xml", "<scene/>");
    viewer::ViewerOptions options;
    options.scene = (folder.path / "room.xml").string();
    EXPECT_EQ(viewer::useSceneSource(options), "room.xml");
    // For a scene found on disk the folder becomes the pattern for loose files, where %s stands
    // for the file name, and the archive name is cleared.
    EXPECT_EQ(dataFileSettings().looseFilePattern, (folder.path / "%s").string());
    EXPECT_EQ(dataFileSettings().archiveName, "");

    // Known settings are put in place so that the checks below can tell untouched values from
    // changed ones.
    dataFileSettings() = DataFileSettings{"quillmoss", "pw", "data/%s"};
    options.scene = "sample.xml"; // not a file here: a name for the archive and data/
    EXPECT_EQ(viewer::useSceneSource(options), "sample.xml");
    EXPECT_EQ(dataFileSettings().archiveName, "quillmoss");
    EXPECT_EQ(dataFileSettings().looseFilePattern, "data/%s");

    // Naming an archive replaces the archive name alone; the password set above stays in force.
    options.archive = "other.rar";
    EXPECT_EQ(viewer::useSceneSource(options), "sample.xml");
    EXPECT_EQ(dataFileSettings().archiveName, "other.rar");
    EXPECT_EQ(dataFileSettings().archivePassword, "pw");
}

} // namespace
