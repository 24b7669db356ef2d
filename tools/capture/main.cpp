// grumblefern-capture: records the demo, or the viewer's orbit round a scene (--scene), to a video
// file (through ffmpeg) or to numbered PNG frames and a WAV file, faster than real time and the
// same every run. Installed, it reads the content and the sync files where the installed demo
// does (app/InstalledLayout.h); the output is still named from the folder it was started in.
#include "app/InstalledLayout.h"
#include "tools/capture/CaptureOptions.h"
#include "tools/capture/CaptureRun.h"
#include "tools/capture/CaptureSink.h"
#include "tools/capture/SceneCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A bar with the share done and the time left, redrawn in place on standard error at most ten
// times a second, and always at the last frame.
class ProgressBar {
public:
    void operator()(std::uint64_t done, std::uint64_t total) {
        const Clock::time_point now = Clock::now();
        if (done != total && now < nextRedraw) {
            return;
        }
        nextRedraw = now + kRedrawInterval;
        const double share = total ? double(done) / double(total) : 1.0;
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const double left = share > 0 ? elapsed / share - elapsed : 0.0;
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(share * kWidth);
        std::fprintf(stderr, "\r[%s%s] %3d%%  %llu/%llu frames  %d:%02d left ",
                     std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                     static_cast<int>(share * 100), static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total), static_cast<int>(left) / 60,
                     static_cast<int>(left) % 60);
        if (done == total) {
            std::fputc('\n', stderr);
        }
    }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

private:
    // Often enough to look live, seldom enough not to flood a log that keeps standard error.
    static constexpr std::chrono::milliseconds kRedrawInterval{100};
    Clock::time_point start = Clock::now();
    Clock::time_point nextRedraw = start;
};

// A name with an extension is a video file when ffmpeg can make one; anything else is a folder of
// frames (without ffmpeg, the extension is dropped to name the folder).
std::unique_ptr<capture::CaptureSink> makeSink(const capture::CaptureOptions& options,
                                               const std::filesystem::path& path, bool& video) {
    const bool wantsVideo = path.has_extension() && !std::filesystem::is_directory(path);
    video = wantsVideo && capture::ffmpegAvailable();
    if (video) {
        return capture::makeVideoSink(path.string(), 640u * options.scale, 480u * options.scale,
                                      options.fps);
    }
    if (wantsVideo) {
        std::fprintf(stderr, "ffmpeg is not installed: writing PNG frames and a WAV file\n");
        return capture::makeImageSequenceSink(std::filesystem::path(path).replace_extension());
    }
    return capture::makeImageSequenceSink(path);
}

} // namespace

int main(int argc, char** argv) {
    try {
        const capture::CaptureOptions options = capture::parseCaptureOptions(argc - 1, argv + 1);
        if (options.help) {
            std::fputs(capture::kCaptureUsage, stdout);
            return 0;
        }
        // Fixed before an installed tool moves to the user's data folder.
        std::error_code error;
        std::filesystem::path output = std::filesystem::absolute(options.output, error);
        if (error) {
            output = options.output;
        }
        capture::CaptureOptions resolved = options;
        if (options.scene && std::filesystem::is_regular_file(*options.scene, error)) {
            resolved.scene = std::filesystem::absolute(*options.scene, error).string();
        }
        if (!installed_layout::useInstalledLayout()) {
            return 1;
        }
        bool video = false;
        std::unique_ptr<capture::CaptureSink> sink;
        ProgressBar progress;
        const auto report = [&](std::uint64_t done, std::uint64_t total) { progress(done, total); };
        std::uint64_t frames = 0;
        if (resolved.scene) {
            capture::OrbitCapture capture(resolved);
            sink = makeSink(resolved, output, video);
            frames = capture.run(*sink, report);
        } else {
            // Prepared first: options that give no frame fail before any output is made.
            capture::Capture capture(resolved);
            sink = makeSink(resolved, output, video);
            frames = capture.run(*sink, report);
        }
        std::fprintf(stderr, "%llu frames in %.1f s (%.1f frames a second) -> %s\n",
                     static_cast<unsigned long long>(frames), progress.seconds(),
                     frames / std::max(progress.seconds(), 1e-9), options.output.c_str());
        return 0;
    } catch (const capture::UsageError& error) {
        std::fprintf(stderr, "grumblefern-capture: %s\n%s", error.message.c_str(),
                     capture::kCaptureUsage);
        return 2;
    } catch (const std::string& error) {
        std::fprintf(stderr, "grumblefern-capture: %s\n", error.c_str());
        return 1;
    }
}
