// The real executable, run as a separate process: in an X server of its own (Xvfb) with a small
// content folder, where a screenshot must show the light-grey clear around the picture and
// Escape, Alt+F4 or another client destroying the window (all sent with xdotool) must end it with
// status 0 and its sync files written back; with the build's own content, where each screenshot
// must show a picture the sync data chooses at the music times the demo reports for the frames
// around it; on a 16:9 screen, where the picture must sit between black bars and the start-up
// report must give its first two presents; with an error box up, which SIGTERM and SIGINT must end
// with status 1; with the off-screen driver asked for, where it must keep to 60 frames a second;
// and with no display at all, where it must say so and fail with status 1 instead of playing
// unseen. Skipped when the X tools (or, for the built content, the content) are absent.
#include "tests/support/DemoFiles.h"
#include "tests/support/Spawn.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_spawn::environmentWith;

constexpr std::uint32_t kGrey = 0xC0C0C0;
constexpr std::uint32_t kTitle = 0x204080;
constexpr int kScreenWidth = 800; // 4:3, so the picture fills the screen
constexpr int kScreenHeight = 600;

std::optional<std::string> findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        const fs::path candidate = fs::path(rest.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A child process; killed on destruction if it still runs.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& stdoutFile = "/dev/null", const std::string& stderrFile = "/dev/null",
          int keepFd = -1) {
        (void)keepFd; // inherited: descriptors are not closed on spawn unless marked so
        test_spawn::Output output;
        output.standardOutput = stdoutFile;
        output.standardError = stderrFile;
        pid = test_spawn::spawnProgram(arguments, environment, output);
    }
    ~Child() {
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }
    // The exit status once the process ended within the time; -1 for a signal; nullopt on time-out.
    std::optional<int> waitFor(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status) {
            int raw = 0;
            const pid_t done = waitpid(pid, &raw, WNOHANG);
            if (done == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(20ms);
        }
        return status;
    }
    void terminate() {
        if (pid > 0 && !status) {
            kill(pid, SIGTERM);
            waitFor(5s);
        }
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

std::string readText(const fs::path& path) {
    const auto bytes = demo_files::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// An X server on a display number it picks itself, with a screen of the given size.
class VirtualScreen {
public:
    explicit VirtualScreen(const std::string& xvfb, int width = kScreenWidth,
                           int height = kScreenHeight) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        server.emplace(std::vector<std::string>{xvfb, "-displayfd", std::to_string(fds[1]),
                                                "-screen", "0", screen, "-nolisten", "tcp"},
                       environmentWith({}, {}), "/dev/null", "/dev/null", fds[1]);
        close(fds[1]);
        display = test_spawn::readDisplay(fds[0]);
    }
    ~VirtualScreen() {
        if (server) {
            server->terminate();
        }
    }
    std::optional<Child> server;
    std::string display;
};

// The whole screen as 0xRRGGBB values, through ffmpeg's X11 grabber.
// The demo's environment on that X display with SDL's dummy audio output. Under the leak
// checker, the session bus library that SDL's X11 back-end loads keeps a buffer of its own until
// the process ends; that is not ours to free, so it is suppressed (the file goes in `folder`).
std::vector<std::string> demoEnvironment(const std::string& display, const fs::path& folder) {
    const fs::path suppressions = folder / "lsan.supp";
    const std::string suppression = "leak:libdbus-1.so\n";
    demo_files::writeFile(suppressions, {suppression.begin(), suppression.end()});
    return environmentWith({"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                            "LSAN_OPTIONS=suppressions=" + suppressions.string()},
                           {"SDL_VIDEODRIVER"});
}

std::vector<std::uint32_t> screenshot(const std::string& ffmpeg, const std::string& display,
                                      const fs::path& file, int width = kScreenWidth,
                                      int height = kScreenHeight) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    Child grab({ffmpeg, "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i",
                display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", file.string()},
               environmentWith({}, {}));
    if (!grab.started() || grab.waitFor(20s) != 0) {
        return {};
    }
    const auto bytes = demo_files::readFile(file);
    std::vector<std::uint32_t> pixels;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        pixels.push_back(static_cast<std::uint32_t>(bytes[i]) << 16 |
                         static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2]);
    }
    return pixels;
}

// Content for a run without any input: title1.png only is ever shown; a constant negative
// scale on steady tones at the three spectrum positions pulls its four corners inwards, so the
// light-grey clear shows all around it.
void writeContent(const fs::path& folder) {
    const fs::path data = folder / "data";
    fs::create_directory(data);
    const std::string title = demo_content::kPictures[0];
    for (const std::string name : demo_content::kAllPictures) {
        const bool banner = name == demo_content::kBannerPicture;
        demo_files::writeFile(data / name, demo_files::solidBmp(banner ? 64 : 16, banner ? 3 : 12,
                                                                name == title ? kTitle : 0x808080));
    }
    demo_files::writeFile(data / demo_content::kMusic,
                          demo_files::toneOgg(30.0, {{demo_files::binFrequency(12), 0.3f},
                                                     {demo_files::binFrequency(204), 0.3f},
                                                     {demo_files::binFrequency(214), 0.3f}}));
    // Scale −256/512: each corner moves inwards by 16 × 0.075 × 0.5 = 0.6.
    demo_files::writeFile(data / demo_files::syncFileName(demo_content::kValueTrack),
                          demo_files::syncFile({{0, -256, false}}));
}

// ffmpeg's reading of an image file or of the screen, scaled to a small size, as 0xRRGGBB.
constexpr int kThumbWidth = 64;
constexpr int kThumbHeight = 48;

std::vector<std::uint32_t> thumbnail(const std::string& ffmpeg,
                                     const std::vector<std::string>& input, const fs::path& file) {
    std::vector<std::string> arguments{ffmpeg, "-loglevel", "error", "-y"};
    arguments.insert(arguments.end(), input.begin(), input.end());
    const std::string scale =
        "scale=" + std::to_string(kThumbWidth) + ":" + std::to_string(kThumbHeight);
    for (const char* argument : {"-frames:v", "1", "-vf"}) {
        arguments.emplace_back(argument);
    }
    arguments.push_back(scale);
    for (const char* argument : {"-f", "rawvideo", "-pix_fmt", "rgb24"}) {
        arguments.emplace_back(argument);
    }
    arguments.push_back(file.string());
    Child convert(arguments, environmentWith({}, {}));
    if (!convert.started() || convert.waitFor(30s) != 0) {
        return {};
    }
    const auto bytes = demo_files::readFile(file);
    std::vector<std::uint32_t> pixels;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        pixels.push_back(static_cast<std::uint32_t>(bytes[i]) << 16 |
                         static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2]);
    }
    return pixels;
}

double meanDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 1e9;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                            static_cast<int>((b[i] >> shift) & 0xFF));
        }
    }
    return sum / static_cast<double>(a.size() * 3);
}

struct Key {
    std::int32_t row;
    std::int32_t value;
    bool interpolate;
};

// A sync file's keys as the demo reads them: whole records, the first of a row wins, sorted.
std::map<std::int32_t, Key> readKeys(const fs::path& file) {
    const auto bytes = demo_files::readFile(file);
    std::map<std::int32_t, Key> keys;
    auto word = [&](std::size_t at) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                         static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                         static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    for (std::size_t at = 0; at + 12 <= bytes.size(); at += 12) {
        keys.emplace(word(at), Key{word(at), word(at + 4), bytes[at + 8] != 0});
    }
    return keys;
}

// The rows of the song's tempo map at a music time.
double rowsAt(double seconds) {
    constexpr double kFirst = 20.625;
    constexpr double kSecond = 320.0 / 19.0;
    if (seconds < kFirst) {
        return seconds * 512.0 / 11.0 / 60.0 * 8.0;
    }
    if (seconds < kFirst + kSecond) {
        return ((seconds - kFirst) * 171.0 / 60.0 + 16.0) * 8.0;
    }
    return ((seconds - kFirst - kSecond) * 188.0 / 60.0 + 64.0) * 8.0;
}

// The pictures the index track may choose at some music time between the two.
std::set<int> picturesBetween(const std::map<std::int32_t, Key>& keys, double from, double to) {
    const double first = rowsAt(from);
    const double last = rowsAt(to);
    int low = 1 << 30;
    int high = -(1 << 30);
    bool slides = false;
    for (const auto& [row, key] : keys) {
        auto next = keys.upper_bound(row);
        const double end = next == keys.end() ? 1e18 : next->first;
        if (end <= first || row > last) {
            continue;
        }
        low = std::min(low, key.value);
        high = std::max(high, key.value);
        if (key.interpolate && next != keys.end()) {
            slides = true;
            low = std::min(low, next->second.value);
            high = std::max(high, next->second.value);
        }
    }
    std::set<int> pictures;
    if (keys.empty() || low > high) {
        pictures.insert(0);
        return pictures;
    }
    auto clamp = [](int index) { return std::clamp(index, 0, 18); };
    if (slides) {
        for (int index = low; index <= high; ++index) {
            pictures.insert(clamp(index));
        }
    } else {
        for (const auto& [row, key] : keys) {
            auto next = keys.upper_bound(row);
            const double end = next == keys.end() ? 1e18 : next->first;
            if (end > first && row <= last) {
                pictures.insert(clamp(key.value));
            }
        }
    }
    return pictures;
}

// The music times of the frames the demo reported as presented (GRUMBLEFERN_REPORT_FRAMES), in
// order; a line still being written is left out.
std::vector<double> reportedFrames(const fs::path& file) {
    std::vector<double> frames;
    if (!fs::exists(file)) {
        return frames;
    }
    const std::string text = readText(file);
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        frames.push_back(std::strtod(text.c_str() + start, nullptr));
    }
    return frames;
}

// What ends a run from outside: Escape, the close that Alt+F4 asks for, or another X client
// destroying the window (as a crashing window manager would), which must end the run like a close.
struct Ending {
    const char* name;
    std::vector<std::string> xdotoolArguments;
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class ExecutableEnds : public ::testing::TestWithParam<Ending> {};

TEST_P(ExecutableEnds, InAnXServerShowsLightGreyAroundThePictureAndEndsLikeAClose) {
    const auto xvfb = findTool("Xvfb");
    const auto xdotool = findTool("xdotool");
    const auto ffmpeg = findTool("ffmpeg");
    if (!xvfb || !xdotool || !ffmpeg) {
        GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
    }
    demo_files::ScratchFolder scratch;
    writeContent(scratch.path());
    VirtualScreen screen(*xvfb);
    ASSERT_FALSE(screen.display.empty()) << "Xvfb did not start";

    const auto environment = demoEnvironment(screen.display, scratch.path());
    const fs::path errors = scratch.path() / "stderr.txt";
    Child demo({GRUMBLEFERN_EXECUTABLE}, environment, "/dev/null", errors.string());
    ASSERT_TRUE(demo.started());

    // Screenshots until the picture has settled (start-up, then the music's first FFT window).
    std::vector<std::uint32_t> pixels;
    bool settled = false;
    for (int attempt = 0; attempt < 40 && !settled; ++attempt) {
        std::this_thread::sleep_for(250ms);
        ASSERT_FALSE(demo.waitFor(0ms).has_value()) << "the demo ended early: " << readText(errors);
        pixels = screenshot(*ffmpeg, screen.display, scratch.path() / "screen.rgb");
        settled = pixels.size() == static_cast<std::size_t>(kScreenWidth * kScreenHeight) &&
                  pixels.front() == kGrey && pixels.back() == kGrey &&
                  pixels[pixels.size() / 2 + kScreenWidth / 2] == kTitle;
    }
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight));
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * kScreenWidth + x)]; };
    EXPECT_TRUE(settled) << std::hex << "corner 0x" << at(0, 0) << ", centre 0x"
                         << at(kScreenWidth / 2, kScreenHeight / 2);
    // The whole display is the demo's: grey at all four corners of the screen, the picture at
    // the centre.
    for (auto [x, y] : {std::pair{0, 0},
                        {kScreenWidth - 1, 0},
                        {0, kScreenHeight - 1},
                        {kScreenWidth - 1, kScreenHeight - 1}}) {
        EXPECT_EQ(at(x, y), kGrey) << "screen pixel (" << x << ", " << y << ")";
    }
    EXPECT_EQ(at(kScreenWidth / 2, kScreenHeight / 2), kTitle);

    std::vector<std::string> ending{*xdotool};
    ending.insert(ending.end(), GetParam().xdotoolArguments.begin(),
                  GetParam().xdotoolArguments.end());
    Child action(ending, environment);
    EXPECT_EQ(action.waitFor(10s), 0);
    const auto status = demo.waitFor(10s);
    ASSERT_TRUE(status.has_value()) << GetParam().name << " did not end the demo";
    EXPECT_EQ(*status, 0) << readText(errors);

    // The run wrote its sync tracks back: the key read, with the sentinels around it.
    const fs::path data = scratch.path() / "data";
    EXPECT_EQ(
        demo_files::readFile(data / demo_files::syncFileName(demo_content::kValueTrack)),
        demo_files::syncFile({{INT32_MIN, 0, false}, {0, -256, false}, {INT32_MAX, 0, false}}));
    EXPECT_EQ(
        demo_files::readFile(data / demo_files::syncFileName(demo_content::kIndexTrack)).size(),
        24u);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ExecutableEnds,
    ::testing::Values(Ending{"Escape", {"key", "Escape"}}, Ending{"AltF4", {"key", "alt+F4"}},
                      Ending{"WindowDestroyed",
                             {"search", "--name", "GRUMBLEFERN", "windowclose"}}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The lines of numbers a report file holds so far.
std::vector<std::vector<double>> reportLines(const fs::path& file) {
    std::vector<std::vector<double>> lines;
    std::istringstream text(readText(file));
    for (std::string line; std::getline(text, line);) {
        std::istringstream fields(line);
        lines.emplace_back();
        for (double value = 0.0; fields >> value;) {
            lines.back().push_back(value);
        }
    }
    return lines;
}

// On a 16:9 screen (no GPU here, so the picture goes through the window's surface, as the demo
// says when verbose) the 4:3 picture fills the height, centred, with black bars at the sides; with
// GRUMBLEFERN_REPORT_START the demo notes its first two presents on the monotonic clock, after its
// launch and in order, with the CPU time it had used by then.
TEST(Executable, OnAWideScreenShowsThePictureBetweenBlackBarsAndReportsItsStart) {
    const auto xvfb = findTool("Xvfb");
    const auto ffmpeg = findTool("ffmpeg");
    if (!xvfb || !ffmpeg) {
        GTEST_SKIP() << "needs Xvfb and ffmpeg";
    }
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    constexpr int kBar = (kWidth - kHeight * 4 / 3) / 2; // 160
    demo_files::ScratchFolder scratch;
    writeContent(scratch.path());
    VirtualScreen screen(*xvfb, kWidth, kHeight);
    ASSERT_FALSE(screen.display.empty()) << "Xvfb did not start";

    auto environment = demoEnvironment(screen.display, scratch.path());
    const fs::path report = scratch.path() / "start.txt";
    environment.push_back("GRUMBLEFERN_REPORT_START=" + report.string());
    environment.push_back("GRUMBLEFERN_VERBOSE=1");
    const fs::path errors = scratch.path() / "stderr.txt";
    const double launched = monotonicSeconds();
    Child demo({GRUMBLEFERN_EXECUTABLE}, environment, "/dev/null", errors.string());
    ASSERT_TRUE(demo.started());

    std::vector<std::uint32_t> pixels;
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * kWidth + x)]; };
    bool settled = false;
    for (int attempt = 0; attempt < 40 && !settled; ++attempt) {
        std::this_thread::sleep_for(250ms);
        ASSERT_FALSE(demo.waitFor(0ms).has_value()) << "the demo ended early: " << readText(errors);
        pixels =
            screenshot(*ffmpeg, screen.display, scratch.path() / "screen.rgb", kWidth, kHeight);
        settled = pixels.size() == static_cast<std::size_t>(kWidth * kHeight) &&
                  at(kBar, 0) == kGrey && at(kWidth / 2, kHeight / 2) == kTitle;
    }
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_TRUE(settled) << std::hex << "left edge of the picture 0x" << at(kBar, 0)
                         << ", centre 0x" << at(kWidth / 2, kHeight / 2);
    struct Point {
        int x, y;
        std::uint32_t expected;
        const char* what;
    };
    for (const Point& point :
         {Point{0, 0, 0x000000, "left bar, top"},
          Point{kBar - 1, kHeight - 1, 0x000000, "left bar's inner edge"},
          Point{kBar, 0, kGrey, "picture, top left"},
          Point{kWidth - kBar - 1, kHeight - 1, kGrey, "picture, bottom right"},
          Point{kWidth - kBar, 0, 0x000000, "right bar's inner edge"},
          Point{kWidth - 1, kHeight - 1, 0x000000, "right bar, bottom"},
          Point{kWidth / 2, kHeight / 2, kTitle, "picture, centre"}}) {
        EXPECT_EQ(at(point.x, point.y), point.expected)
            << point.what << " (" << point.x << ", " << point.y << ")";
    }

    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 2u) << readText(report);
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 2u) << readText(report);
    }
    EXPECT_GT(lines[0][0], launched);
    EXPECT_GE(lines[1][0], lines[0][0]);
    EXPECT_LT(lines[1][0], monotonicSeconds());
    EXPECT_GT(lines[0][1], 0.0);
    EXPECT_GE(lines[1][1], lines[0][1]);
    // Xvfb has no GPU behind it: the picture goes through the window's surface.
    EXPECT_NE(readText(errors).find("presenting: window surface"), std::string::npos)
        << readText(errors);
    demo.terminate();
}

// The built default content, run as the demo runs it for ten seconds: the screen shows the
// picture the index track chooses, Escape ends it, and the sync files come back with their keys.
TEST(Executable, RunsTheBuiltContentAndShowsThePicturesItsSyncDataChooses) {
    const auto xvfb = findTool("Xvfb");
    const auto xdotool = findTool("xdotool");
    const auto ffmpeg = findTool("ffmpeg");
    if (!xvfb || !xdotool || !ffmpeg) {
        GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg";
    }
    const char* configured = std::getenv("GRUMBLEFERN_RUN_FOLDER");
    const fs::path runFolder = configured != nullptr ? configured : GRUMBLEFERN_RUN_FOLDER;
    // The built content: the sync files in data/, the pictures and the music in the archive
    // beside it (its name is the data file layer's setting) or loose in data/; the pictures as
    // drawn are kept in the build's staging folder.
    const fs::path archive = runFolder / "quillmoss";
    const fs::path staging = runFolder / ".." / "content-files";
    auto pictureFile = [&](const std::string& name) {
        return fs::exists(runFolder / "data" / name) ? runFolder / "data" / name : staging / name;
    };
    const std::string indexTrack = demo_files::syncFileName(demo_content::kIndexTrack);
    const char* const title = demo_content::kPictures[0];
    if (!fs::exists(runFolder / "data" / indexTrack) || !fs::exists(pictureFile(title)) ||
        (!fs::exists(archive) && !fs::exists(runFolder / "data" / title))) {
        GTEST_SKIP() << "no built content in " << runFolder;
    }
    demo_files::ScratchFolder scratch;
    fs::copy(runFolder / "data", scratch.path() / "data", fs::copy_options::recursive);
    if (fs::exists(archive)) {
        fs::copy_file(archive, scratch.path() / "quillmoss");
    }
    std::vector<std::string> tracks;
    for (const demo_content::TrackName& track : demo_content::kTracks) {
        tracks.push_back(demo_files::syncFileName(track));
    }
    std::map<std::string, std::map<std::int32_t, Key>> original;
    for (const std::string& track : tracks) {
        original[track] = readKeys(scratch.path() / "data" / track);
    }
    // The banner scrolls: there is no one reference picture for it.
    std::vector<std::vector<std::uint32_t>> references(demo_content::kPictureCount);
    for (int index = 0; index < demo_content::kPictureCount; ++index) {
        if (index != demo_content::kBannerIndex) {
            references[static_cast<std::size_t>(index)] = thumbnail(
                *ffmpeg,
                {"-i",
                 pictureFile(demo_content::kPictures[static_cast<std::size_t>(index)]).string()},
                scratch.path() / "reference.rgb");
        }
    }

    const auto intro = thumbnail(*ffmpeg, {"-i", pictureFile(demo_content::kIntroPicture).string()},
                                 scratch.path() / "reference.rgb");

    VirtualScreen screen(*xvfb);
    ASSERT_FALSE(screen.display.empty()) << "Xvfb did not start";
    auto environment = demoEnvironment(screen.display, scratch.path());
    const fs::path report = scratch.path() / "frames.txt";
    environment.push_back("GRUMBLEFERN_REPORT_FRAMES=" + report.string());
    const fs::path errors = scratch.path() / "stderr.txt";
    Child demo({GRUMBLEFERN_EXECUTABLE}, environment, "/dev/null", errors.string());
    ASSERT_TRUE(demo.started());

    const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight);
    auto grab = [&] {
        return thumbnail(*ffmpeg, {"-f", "x11grab", "-video_size", size, "-i", screen.display},
                         scratch.path() / "screen.rgb");
    };
    auto closest = [&](const std::vector<std::uint32_t>& shot) {
        int best = -1;
        double bestDifference = meanDifference(shot, intro);
        for (int index = 0; index < 19; ++index) {
            const double difference =
                meanDifference(shot, references[static_cast<std::size_t>(index)]);
            if (difference < bestDifference) {
                bestDifference = difference;
                best = index;
            }
        }
        return std::make_pair(best, bestDifference);
    };
    // Only a guard against a hang: every check below follows the demo's own report, whatever
    // the machine's load makes of the wall clock or of the music's pace.
    const auto giveUp = std::chrono::steady_clock::now() + 180s;
    auto waitForReport = [&](const std::function<bool(const std::vector<double>&)>& enough) {
        while (std::chrono::steady_clock::now() < giveUp && !demo.waitFor(0ms).has_value()) {
            std::vector<double> frames = reportedFrames(report);
            if (enough(frames)) {
                return frames;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::vector<double>{};
    };

    // The loading picture stays until the first frame with music is presented.
    bool loadingSeen = false;
    while (!loadingSeen && reportedFrames(report).empty() &&
           std::chrono::steady_clock::now() < giveUp) {
        ASSERT_FALSE(demo.waitFor(0ms).has_value()) << "the demo ended early: " << readText(errors);
        loadingSeen = closest(grab()).first == -1;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(loadingSeen) << "the loading picture was never shown";

    for (double at : {2.0, 8.0}) {
        SCOPED_TRACE("screenshot at about " + std::to_string(at) + " s of music");
        const std::vector<double> before = waitForReport([&](const std::vector<double>& frames) {
            return !frames.empty() && frames.back() >= at;
        });
        ASSERT_FALSE(before.empty()) << "the demo never got there: " << readText(errors);
        const auto shot = grab();
        const std::size_t reportedByThen = reportedFrames(report).size();
        // The screen showed the last frame reported before the grab or a later one. A frame is
        // reported only when the next one begins, so the frame after the last one reported by the
        // end of the grab may have been on the screen too; none after it can have been.
        const std::vector<double> after = waitForReport(
            [&](const std::vector<double>& frames) { return frames.size() > reportedByThen; });
        ASSERT_GT(after.size(), reportedByThen) << "the demo stopped: " << readText(errors);
        ASSERT_FALSE(shot.empty());
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << "music time went backwards";
        // The index track is read a moment after the time is taken: a few milliseconds at most.
        constexpr double kReadingGap = 0.01;
        const std::set<int> expected = picturesBetween(
            original[indexTrack], before.back() - kReadingGap, after[reportedByThen] + kReadingGap);
        if (expected.count(15) != 0) {
            continue; // the banner scrolls; there is no one reference to compare with
        }
        const auto [best, difference] = closest(shot);
        EXPECT_EQ(expected.count(best), 1u)
            << "the screen looks most like picture " << best << " (mean difference " << difference
            << ") between " << before.back() << " s and " << after[reportedByThen] << " s of music";
    }

    const std::vector<double> last = waitForReport(
        [](const std::vector<double>& frames) { return !frames.empty() && frames.back() >= 10.0; });
    ASSERT_FALSE(last.empty()) << "the demo never got to 10 s: " << readText(errors);
    Child escape({*xdotool, "key", "Escape"}, environment);
    EXPECT_EQ(escape.waitFor(10s), 0);
    const auto status = demo.waitFor(15s);
    ASSERT_TRUE(status.has_value()) << "Escape did not end the demo";
    EXPECT_EQ(*status, 0) << readText(errors);

    // Written back: the same keys, with the two sentinels around them.
    for (const std::string& track : tracks) {
        SCOPED_TRACE(track);
        std::map<std::int32_t, Key> expected = original[track];
        expected.emplace(INT32_MIN, Key{INT32_MIN, 0, false});
        expected.emplace(INT32_MAX, Key{INT32_MAX, 0, false});
        std::vector<demo_files::SyncKey> records;
        for (const auto& [row, key] : expected) {
            records.push_back({key.row, key.value, key.interpolate});
        }
        EXPECT_EQ(demo_files::readFile(scratch.path() / "data" / track),
                  demo_files::syncFile(records));
    }
}

TEST(Executable, WithoutADisplayFailsWithItsMessage) {
    demo_files::ScratchFolder scratch;
    const fs::path errors = scratch.path() / "stderr.txt";
    Child demo({GRUMBLEFERN_EXECUTABLE},
               environmentWith({"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                               {"DISPLAY", "WAYLAND_DISPLAY"}),
               "/dev/null", errors.string());
    ASSERT_TRUE(demo.started());
    const auto status = demo.waitFor(20s);
    ASSERT_TRUE(status.has_value()) << "no end without a display";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(readText(errors), "CreateWindowEx failed\n");
}

// With no display at all SDL would fall back to its off-screen driver and play the demo unseen
// and unstoppable; the demo says so instead and fails.
TEST(Executable, WithNoDisplayAtAllSaysSoAndFails) {
    demo_files::ScratchFolder scratch;
    writeContent(scratch.path());
    const fs::path errors = scratch.path() / "stderr.txt";
    Child demo({GRUMBLEFERN_EXECUTABLE},
               environmentWith({"SDL_AUDIODRIVER=dummy"},
                               {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}),
               "/dev/null", errors.string());
    ASSERT_TRUE(demo.started());
    const auto status = demo.waitFor(20s);
    ASSERT_TRUE(status.has_value()) << "no end without a display";
    EXPECT_EQ(*status, 1);
    const std::string text = readText(errors);
    EXPECT_NE(text.find("no display\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CreateWindowEx failed\n"), std::string::npos) << text;
}

// A driver without a screen, asked for by name, is used; and with no vertical blank to wait for,
// the frames still come no faster than 60 a second. Only an upper bound on the rate is checked,
// which a busy machine can only make easier to meet.
TEST(Executable, WithTheOffscreenDriverAskedForRunsNoFasterThanSixtyFramesASecond) {
    demo_files::ScratchFolder scratch;
    writeContent(scratch.path());
    const fs::path errors = scratch.path() / "stderr.txt";
    const fs::path report = scratch.path() / "frames.txt";
    // SDL's offscreen driver loads EGL and unloads it again before the process ends, so the leak
    // checker finds its allocations under no module it can name or suppress: it is off here.
    Child demo({GRUMBLEFERN_EXECUTABLE},
               environmentWith({"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                "GRUMBLEFERN_REPORT_FRAMES=" + report.string(),
                                "ASAN_OPTIONS=detect_leaks=0"},
                               {"DISPLAY", "WAYLAND_DISPLAY"}),
               "/dev/null", errors.string());
    ASSERT_TRUE(demo.started());
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (reportedFrames(report).empty() && std::chrono::steady_clock::now() < giveUp) {
        ASSERT_FALSE(demo.waitFor(0ms).has_value()) << "the demo ended: " << readText(errors);
        std::this_thread::sleep_for(20ms);
    }
    const auto from = std::chrono::steady_clock::now();
    const std::size_t framesBefore = reportedFrames(report).size();
    ASSERT_GT(framesBefore, 0u) << "no frame was presented: " << readText(errors);
    std::this_thread::sleep_for(2s);
    const std::size_t framesAfter = reportedFrames(report).size();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - from;
    // One frame more for each end of the measured span.
    EXPECT_LE(static_cast<double>(framesAfter - framesBefore), elapsed.count() * 60.0 + 2.0);

    // SDL turns the signal into a quit request: a normal end.
    demo.terminate();
    EXPECT_EQ(demo.waitFor(0ms), 0) << readText(errors);
}

// An error box (here: a picture is missing) waits for its OK; SIGTERM or SIGINT must end the
// program anyway, with the status the box would have led to, and take the box with it.
class ExecutableErrorBox : public ::testing::TestWithParam<int> {};

TEST_P(ExecutableErrorBox, EndsOnASignalWithStatusOne) {
    const auto xvfb = findTool("Xvfb");
    const auto ffmpeg = findTool("ffmpeg");
    if (!xvfb || !ffmpeg) {
        GTEST_SKIP() << "needs Xvfb and ffmpeg";
    }
    demo_files::ScratchFolder scratch;
    writeContent(scratch.path());
    fs::remove(scratch.path() / "data" / "title2.png");
    VirtualScreen screen(*xvfb);
    ASSERT_FALSE(screen.display.empty()) << "Xvfb did not start";
    const auto environment = demoEnvironment(screen.display, scratch.path());
    const fs::path errors = scratch.path() / "stderr.txt";
    Child demo({GRUMBLEFERN_EXECUTABLE}, environment, "/dev/null", errors.string());
    ASSERT_TRUE(demo.started());

    // The demo's window is gone before the box comes: on the black screen, the box is the only
    // sizeable thing that is not black (the pointer is small).
    auto boxShown = [&] {
        const auto pixels = screenshot(*ffmpeg, screen.display, scratch.path() / "screen.rgb");
        const auto lit = std::count_if(pixels.begin(), pixels.end(),
                                       [](std::uint32_t pixel) { return pixel != 0; });
        return lit > 5000;
    };
    bool shown = false;
    for (int attempt = 0; attempt < 120 && !shown; ++attempt) {
        ASSERT_FALSE(demo.waitFor(0ms).has_value()) << "ended without a box: " << readText(errors);
        std::this_thread::sleep_for(250ms);
        shown = !readText(errors).empty() && boxShown();
    }
    ASSERT_TRUE(shown) << "no box appeared: " << readText(errors);

    ASSERT_EQ(kill(demo.processId(), GetParam()), 0);
    const auto status = demo.waitFor(10s);
    ASSERT_TRUE(status.has_value()) << "the signal left the box up";
    EXPECT_EQ(*status, 1);
    bool gone = false;
    for (int attempt = 0; attempt < 40 && !gone; ++attempt) {
        gone = !boxShown();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(gone) << "the box outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Signals, ExecutableErrorBox, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Terminate" : "Interrupt");
                         });

} // namespace
