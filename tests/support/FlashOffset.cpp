// The flash-offset measurement: the content, the X server, the demo, the screen reader, the
// monitor and the pairing of flashes with clicks.
#include "tests/support/FlashOffset.h"

#include "content/Arrangement.h"
#include "tests/support/Clicks.h"
#include "tests/support/DemoFiles.h"
#include "tests/support/Spawn.h"
#include "tests/support/VorbisTestFile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace sound_server {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_spawn::environmentWith;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// The patch read at the screen's centre, and the brightness (0-255, green) that is a flash: the
// flash fades over a second, so it is above half for half a second after it starts.
constexpr int kPatch = 8;
constexpr int kBrightLevel = 128;
// Clicks and flashes on every beat from the first on: 1.29 s apart in the song's opening, far
// more than any offset, so each flash is paired with the right click.
constexpr int kFirstBeat = 1;
// A flash belongs to a click when it starts this long before it or less, or this long after.
constexpr double kEarliestFlash = 0.3;
constexpr double kLatestFlash = 0.6;
// The demo's start-up, before its music plays, and the margin after it.
constexpr auto kStartUp = 6s;
constexpr int kLagProbes = 20;
constexpr auto kReadingPause = 1ms;

// A program started with its output in a log; ended (SIGTERM, then SIGKILL) when it goes.
class Process {
public:
    Process(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const fs::path& log) {
        test_spawn::Output output;
        output.standardOutput = log.string();
        pid = test_spawn::spawnProgram(arguments, environment, output);
        if (pid < 0) {
            throw "cannot start " + arguments.front();
        }
    }
    ~Process() { end(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
        }
        return pid > 0;
    }
    void end() {
        if (!running()) {
            return;
        }
        kill(pid, SIGTERM);
        for (int wait = 0; wait < 100 && running(); ++wait) {
            std::this_thread::sleep_for(50ms);
        }
        if (running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    pid_t pid = -1;
};

std::string readLog(const fs::path& log) {
    const auto bytes = demo_files::readFile(log);
    return std::string(bytes.begin(), bytes.end());
}

// Xvfb on a display number it picks itself; the display's name (":N").
std::string startScreen(std::optional<Process>& server, const fs::path& folder) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::string("cannot make a pipe for Xvfb");
    }
    const std::string screen =
        std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    try {
        server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                "-screen", "0", screen, "-nolisten", "tcp"},
                       environmentWith({}, {}), folder / "xvfb.log");
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);
    const std::string display = test_spawn::readDisplay(fds[0]);
    if (display.empty()) {
        throw "Xvfb did not start: " + readLog(folder / "xvfb.log");
    }
    return display;
}

// The mean green (0-255) of a patch of the screen.
int patchLevel(Display* display, int x, int y) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, kPatch, kPatch, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    long sum = 0;
    for (int row = 0; row < kPatch; ++row) {
        for (int column = 0; column < kPatch; ++column) {
            sum += static_cast<long>((XGetPixel(image, column, row) >> 8) & 0xFF);
        }
    }
    XDestroyImage(image);
    return static_cast<int>(sum / (kPatch * kPatch));
}

// How long after our own drawing is done (XSync) a reading first shows it: a window of our own
// in the screen's corner, turned white and black in turn.
std::vector<double> grabLags(Display* display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, kPatch, kPatch, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XSync(display, False);
    std::vector<double> lags;
    for (int probe = 0; probe < kLagProbes; ++probe) {
        const bool white = probe % 2 == 0;
        XSetForeground(display, gc,
                       white ? WhitePixel(display, DefaultScreen(display))
                             : BlackPixel(display, DefaultScreen(display)));
        const double drawn = secondsNow();
        XFillRectangle(display, window, gc, 0, 0, kPatch, kPatch);
        XSync(display, False);
        for (int reading = 0; reading < 1000; ++reading) {
            const int level = patchLevel(display, 0, 0);
            if ((level > kBrightLevel) == white) {
                lags.push_back((secondsNow() - drawn) * 1000.0);
                break;
            }
        }
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XSync(display, False);
    return lags;
}

struct ScreenReading {
    double time; // steady-clock seconds, the middle of the reading
    bool bright;
};

// Reads the screen's centre until told to stop.
void readScreen(Display* display, const std::atomic<bool>& stop,
                std::vector<ScreenReading>& readings) {
    while (!stop.load()) {
        const double before = secondsNow();
        const int level =
            patchLevel(display, (kScreenWidth - kPatch) / 2, (kScreenHeight - kPatch) / 2);
        const double after = secondsNow();
        if (level >= 0) {
            readings.push_back({(before + after) / 2.0, level > kBrightLevel});
        }
        std::this_thread::sleep_for(kReadingPause);
    }
}

std::vector<double> flashStarts(const std::vector<ScreenReading>& readings) {
    std::vector<double> starts;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        if (readings[i].bright && !readings[i - 1].bright) {
            starts.push_back(readings[i].time);
        }
    }
    return starts;
}

// Black pictures, a white flash, click music and a flash key on the row of each click.
std::size_t writeContent(const fs::path& folder, double seconds) {
    const fs::path data = folder / "data";
    fs::create_directories(data);
    for (const std::string name : demo_content::kAllPictures) {
        const bool banner = name == demo_content::kBannerPicture;
        const bool flash = name == demo_content::kFlashPicture;
        demo_files::writeFile(data / name, demo_files::solidBmp(banner ? 64 : 16, banner ? 3 : 12,
                                                                flash ? 0xFFFFFF : 0x000000));
    }
    const auto frames = static_cast<std::int64_t>(seconds * kRate);
    std::vector<std::int64_t> clicks;
    std::vector<demo_files::SyncKey> keys;
    for (int beat = kFirstBeat; beat < arrangement::kMiddleFirstBeat; ++beat) {
        const auto click = std::llround(arrangement::secondsAtBeat(beat) * kRate);
        if (click + kClickFrames >= frames) {
            break;
        }
        clicks.push_back(click);
        keys.push_back({beat * arrangement::kRowsPerBeat, 1, false});
    }
    demo_files::writeFile(data / demo_content::kMusic,
                          testing_audio::encodeVorbis(clickMusic(frames, clicks), 2, 44100, 0.8f));
    demo_files::writeFile(data / demo_files::syncFileName(demo_content::kFlashTrack),
                          demo_files::syncFile(keys));
    demo_files::writeFile(data / demo_files::syncFileName(demo_content::kIndexTrack),
                          demo_files::syncFile({{0, 0, false}}));
    demo_files::writeFile(data / demo_files::syncFileName(demo_content::kValueTrack),
                          demo_files::syncFile({{0, 0, false}}));
    return clicks.size();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values.empty()
               ? 0.0
               : values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

class XConnection {
public:
    explicit XConnection(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (display == nullptr) {
            throw "cannot open the display " + name;
        }
    }
    ~XConnection() { XCloseDisplay(display); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* const display;
};

} // namespace

FlashFigures measureFlashOffset(const std::string& executable, const SoundServer& server,
                                double seconds) {
    demo_files::ScratchFolder scratch;
    const std::size_t clicksPlayed = writeContent(scratch.path(), seconds);
    if (clicksPlayed < 2) {
        throw std::string("too short to compare");
    }
    std::optional<Process> screen;
    const std::string display = startScreen(screen, scratch.path());
    XConnection reader(display);
    FlashFigures figures;
    figures.grabLagMs = median(grabLags(reader.display));

    const UsingServer recordFromIt(server);
    MonitorRecorder recorder(server.monitorSource());
    recorder.waitForSound();
    std::vector<ScreenReading> readings;
    {
        const fs::path log = scratch.path() / "demo.log";
        Process demo({executable},
                     environmentWith({"DISPLAY=" + display, "PULSE_SERVER=" + server.address(),
                                      "SDL_AUDIODRIVER=pulseaudio"},
                                     {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}),
                     log);
        std::atomic<bool> stop{false};
        std::thread watcher(readScreen, reader.display, std::cref(stop), std::ref(readings));
        const auto end = std::chrono::steady_clock::now() + kStartUp +
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::duration<double>(seconds));
        bool ran = true;
        while (std::chrono::steady_clock::now() < end && (ran = demo.running())) {
            std::this_thread::sleep_for(100ms);
        }
        stop = true;
        watcher.join();
        recorder.stop();
        if (!ran) {
            throw "the demo ended early: " + readLog(log);
        }
    }

    const std::vector<std::int64_t> clicks = findClicks(recorder.left());
    if (clicks.size() != clicksPlayed) {
        throw "the monitor received " + std::to_string(clicks.size()) + " clicks of the " +
            std::to_string(clicksPlayed) + " played";
    }
    std::vector<double> periods;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        periods.push_back((readings[i].time - readings[i - 1].time) * 1000.0);
    }
    figures.grabPeriodMs = median(periods);
    const std::vector<double> flashes = flashStarts(readings);
    // The first click is left out: while a new stream starts, the sink changes its latency and
    // the monitor's timing is not to be trusted.
    for (std::size_t i = 1; i < clicks.size(); ++i) {
        const std::optional<double> heard = timeOfFrame(recorder.anchors(), clicks[i]);
        if (!heard) {
            continue;
        }
        ++figures.clicks;
        const auto flash = std::find_if(flashes.begin(), flashes.end(), [&](double start) {
            return start >= *heard - kEarliestFlash && start <= *heard + kLatestFlash;
        });
        if (flash != flashes.end()) {
            ++figures.flashes;
            figures.offsetsMs.push_back((*flash - *heard) * 1000.0);
        }
    }
    std::vector<double> sizes;
    for (const double offset : figures.offsetsMs) {
        sizes.push_back(std::abs(offset));
    }
    figures.medianMs = median(figures.offsetsMs);
    figures.p95Ms = quantile(sizes, 0.95);
    figures.maxMs = sizes.empty() ? 0.0 : *std::max_element(sizes.begin(), sizes.end());
    return figures;
}

std::string describe(const FlashFigures& figures) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "flash - click: median %+.1f ms, p95 %.1f ms, max %.1f ms over %zu clicks (%zu "
                  "with a flash); screen reading: lag %.2f ms, every %.2f ms",
                  figures.medianMs, figures.p95Ms, figures.maxMs, figures.clicks, figures.flashes,
                  figures.grabLagMs, figures.grabPeriodMs);
    return text;
}

} // namespace sound_server
