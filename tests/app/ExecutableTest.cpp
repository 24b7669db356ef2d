// The real executable, run as a separate process: in an X server of its own (Xvfb) with a small
// content folder, where a screenshot must show the light-grey clear around the picture and
// Escape (sent with xdotool) must end it with status 0; and with no display at all, where it must
// fail with its own message and status 1 instead of crashing. Skipped when the X tools are absent.
#include "DemoFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kGrey = 0xC0C0C0;
constexpr std::uint32_t kTitle = 0x204080;
constexpr int kScreenWidth = 800; // 4:3, so the picture fills the screen
constexpr int kScreenHeight = 600;

std::optional<std::string> findTool(const std::string& name)
{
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

// This process's environment with some variables set and some removed.
std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& removed)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool drop = false;
        for (const std::string& gone : removed) {
            drop = drop || name == gone;
        }
        for (const std::string& replaced : set) {
            drop = drop || replaced.substr(0, replaced.find('=')) == name;
        }
        if (!drop) {
            result.push_back(text);
        }
    }
    result.insert(result.end(), set.begin(), set.end());
    return result;
}

// A child process; killed on destruction if it still runs.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& stdoutFile = "/dev/null", const std::string& stderrFile = "/dev/null",
          int keepFd = -1)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)keepFd; // inherited: descriptors are not closed on spawn unless marked so
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid > 0; }
    // The exit status once the process ended within the time; -1 for a signal; nullopt on time-out.
    std::optional<int> waitFor(std::chrono::milliseconds limit)
    {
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
    void terminate()
    {
        if (pid > 0 && !status) {
            kill(pid, SIGTERM);
            waitFor(5s);
        }
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

std::string readText(const fs::path& path)
{
    const auto bytes = demo_files::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// An X server on a display number it picks itself.
class VirtualScreen {
public:
    explicit VirtualScreen(const std::string& xvfb)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string screen =
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        server.emplace(std::vector<std::string>{xvfb, "-displayfd", std::to_string(fds[1]),
                                                "-screen", "0", screen, "-nolisten", "tcp"},
                       environmentWith({}, {}), "/dev/null", "/dev/null", fds[1]);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) {
            display = ":" + number;
        }
    }
    ~VirtualScreen()
    {
        if (server) {
            server->terminate();
        }
    }
    std::optional<Child> server;
    std::string display;
};

// The whole screen as 0xRRGGBB values, through ffmpeg's X11 grabber.
std::vector<std::uint32_t> screenshot(const std::string& ffmpeg, const std::string& display,
                                      const fs::path& file)
{
    const std::string size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight);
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
void writeContent(const fs::path& folder)
{
    const fs::path data = folder / "data";
    fs::create_directory(data);
    const char* pictures[] = {"intro.png", "white.png", "title1.png", "title2.png", "title3.png",
                              "plumwhist1.png", "plumwhist2.png", "plumwhist3.png",
                              "plumwhist4.png", "plumwhist5.png", "plumwhist6a.png",
                              "plumwhist6b.png", "plumwhist7a.png", "plumwhist7b.png",
                              "plumwhist7c.png", "plumwhist7d.png", "plumwhist7e.png",
                              "credits.png", "paint.png", "lj.png", "id1.png", "id2.png"};
    for (const char* name : pictures) {
        demo_files::writeFile(data / name,
                              demo_files::solidBmp(16, 12, std::strcmp(name, "title1.png") == 0
                                                               ? kTitle
                                                               : 0x808080));
    }
    demo_files::writeFile(data / ("zw" + std::string(93, 'o') + ".png"),
                          demo_files::solidBmp(64, 3, 0x808080));
    demo_files::writeFile(data / "plumwhist1.ogg",
                          demo_files::toneOgg(30.0, {{demo_files::binFrequency(12), 0.3f},
                                                     {demo_files::binFrequency(204), 0.3f},
                                                     {demo_files::binFrequency(214), 0.3f}}));
    // Scale −256/512: each corner moves inwards by 16 × 0.075 × 0.5 = 0.6.
    demo_files::writeFile(data / "__data_value_my.sync", demo_files::syncFile({{0, -256, false}}));
}

TEST(Executable, RunsInAnXServerShowsLightGreyAndEndsOnEscape)
{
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

    // Under the leak checker: the session bus library that SDL's X11 back-end loads keeps a
    // buffer of its own until the process ends; that is not ours to free.
    const fs::path suppressions = scratch.path() / "lsan.supp";
    const std::string suppression = "leak:libdbus-1.so\n";
    demo_files::writeFile(suppressions, {suppression.begin(), suppression.end()});
    const auto environment =
        environmentWith({"DISPLAY=" + screen.display, "SDL_AUDIODRIVER=dummy",
                         "LSAN_OPTIONS=suppressions=" + suppressions.string()},
                        {"SDL_VIDEODRIVER"});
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
    for (auto [x, y] : {std::pair{0, 0}, {kScreenWidth - 1, 0}, {0, kScreenHeight - 1},
                        {kScreenWidth - 1, kScreenHeight - 1}}) {
        EXPECT_EQ(at(x, y), kGrey) << "screen pixel (" << x << ", " << y << ")";
    }
    EXPECT_EQ(at(kScreenWidth / 2, kScreenHeight / 2), kTitle);

    Child escape({*xdotool, "key", "Escape"}, environment);
    EXPECT_EQ(escape.waitFor(10s), 0);
    const auto status = demo.waitFor(10s);
    ASSERT_TRUE(status.has_value()) << "Escape did not end the demo";
    EXPECT_EQ(*status, 0) << readText(errors);

    // The run wrote its sync tracks back: the key read, with the sentinels around it.
    EXPECT_EQ(demo_files::readFile(scratch.path() / "data" / "__data_value_my.sync"),
              demo_files::syncFile({{INT32_MIN, 0, false}, {0, -256, false}, {INT32_MAX, 0, false}}));
    EXPECT_EQ(demo_files::readFile(scratch.path() / "data" / "__data_gak_img.sync").size(), 24u);
}

TEST(Executable, WithoutADisplayFailsWithItsMessage)
{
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

} // namespace
