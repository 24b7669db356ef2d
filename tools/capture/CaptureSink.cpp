// The two outputs of the capture tool. ffmpeg is started without a shell, its arguments passed
// as they are, so no output name can change what the command does. Video goes to ffmpeg through
// a pipe as raw BGRA frames; the sound is collected in a WAV file beside it and muxed in a second
// ffmpeg run once the last frame is written.
#include "tools/capture/CaptureSink.h"

#include "tools/capture/WavWriter.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Implements both capture sinks, along with the process and pipe helpers that the video one is
// built on. A sink takes pictures and sound in step and must be given finish at the end, since
// only then is the output complete. For video, the first ffmpeg runs during the whole capture and
// fills a temporary folder, which the sink's destructor removes whether or not finish succeeded.
// Failures travel as thrown std::string messages.
extern char** environ;

namespace capture {

namespace fs = std::filesystem;

namespace {

// Runs a command (no shell) and returns its pid; with `stdinPipe` its standard input reads from a
// pipe whose writing end is returned there.
pid_t spawn(const std::vector<std::string>& arguments, int* stdinPipe, bool quiet) {
    // The pointers borrow the strings in arguments, which outlive the call. The list must end with
    // a null pointer.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (stdinPipe) {
        if (pipe(pipeEnds) != 0) {
            throw std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        }
        // The child carries these out in the order added, so the read end becomes its standard
        // input before the original is closed. It must also drop the writing end, or it would hold
        // its own input open and never see the end of the stream.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    }
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // Looks the program up in PATH and returns the error number itself instead of setting errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (stdinPipe) {
        // The parent keeps only the writing end. Once ffmpeg exits, no reader is left and a write
        // fails instead of blocking on a full pipe. When the start failed, the writing end goes
        // too and *stdinPipe stays as it was.
        close(pipeEnds[0]);
        if (error != 0) {
            close(pipeEnds[1]);
        } else {
            *stdinPipe = pipeEnds[1];
        }
    }
    if (error != 0) {
        throw "cannot start " + arguments[0] + ": " + std::strerror(error);
    }
    return pid;
}

// Blocks until the child ends and reaps it, so a pid may be passed only once. Death by a signal
// counts as failure, as does any exit status but 0.
bool waitSucceeded(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // A pipe may accept only part of a frame (640 × 480 pixels are 1,228,800 bytes), so the
        // loop continues from where the last write stopped. A full pipe blocks here, which holds
        // the capture to ffmpeg's pace.
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::string("ffmpeg stopped taking frames: ") + std::strerror(errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// ffmpeg reads names with a colon as protocols and names starting with '-' as options.
std::string ffmpegFileName(const std::string& path) {
    return "file:" + path;
}

class VideoSink final : public CaptureSink {
public:
    VideoSink(const std::string& path, unsigned width, unsigned height, int fps)
        : path(path), work(makeWorkFolder()), audio((work / "music.wav").string()) {
        // Applies to the whole process. By default, writing to a pipe whose reader has gone kills
        // the program; ignored, the write returns an error that writeAll can throw.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        // Raw frames carry no header, so format, size and rate must stand before -i, where they
        // describe the input; the later -pix_fmt is for the output. A8R8G8B8 words on a
        // little-endian machine lie in memory as B, G, R, A, hence bgra.
        encoder = spawn({"ffmpeg",
                         "-nostdin",
                         "-loglevel",
                         "error",
                         "-y",
                         "-f",
                         "rawvideo",
                         "-pix_fmt",
                         "bgra",
                         "-s",
                         size,
                         "-r",
                         std::to_string(fps),
                         "-i",
                         "pipe:0",
                         "-c:v",
                         "libx264",
                         "-preset",
                         "veryfast",
                         "-crf",
                         "16",
                         "-pix_fmt",
                         "yuv420p",
                         ffmpegFileName((work / "video.mkv").string())},
                        &frameInput, false);
    }

    ~VideoSink() override {
        // Closing the pipe has to come before the wait: ffmpeg ends only when its input does, so
        // the other order would hang. After finish both members are -1 and only the folder is left
        // to remove.
        if (frameInput >= 0) {
            close(frameInput);
        }
        if (encoder > 0) {
            waitSucceeded(encoder);
        }
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }

    void writeFrame(const Frame& frame) override {
        // Nothing marks where a frame ends, so each must have exactly the width and height given
        // to the constructor.
        writeAll(frameInput, frame.pixels.data(), frame.pixels.size() * sizeof(std::uint32_t));
    }

    void writeAudio(const std::int16_t* samples, std::size_t frames) override {
        audio.write(samples, frames);
    }

    void finish() override {
        // The sound file is closed before the second ffmpeg run reads it.
        audio.close();
        close(frameInput);
        frameInput = -1;
        const bool encoded = waitSucceeded(encoder);
        // Cleared before the throw below, so the destructor does not wait for the same child
        // again.
        encoder = -1;
        if (!encoded) {
            throw std::string("ffmpeg could not encode the frames");
        }
        // Takes the picture from the first input and the sound from the second. The video is
        // copied without encoding it again, and the output stops with the shorter of the two.
        const std::vector<std::string> mux = {"ffmpeg",
                                              "-nostdin",
                                              "-loglevel",
                                              "error",
                                              "-y",
                                              "-i",
                                              ffmpegFileName((work / "video.mkv").string()),
                                              "-i",
                                              ffmpegFileName((work / "music.wav").string()),
                                              "-map",
                                              "0:v",
                                              "-map",
                                              "1:a",
                                              "-c:v",
                                              "copy",
                                              "-shortest",
                                              ffmpegFileName(path)};
        if (!waitSucceeded(spawn(mux, nullptr, false))) {
            throw "ffmpeg could not write " + path;
        }
    }

private:
    static fs::path makeWorkFolder() {
        std::string pattern = (fs::temp_directory_path() / "grumblefern-capture-XXXXXX").string();
        // Replaces the X's in place with a unique ending, so the pattern must be a writable
        // string.
        if (!mkdtemp(pattern.data())) {
            throw std::string("cannot make a temporary folder: ") + std::strerror(errno);
        }
        return pattern;
    }

    std::string path;
    // Must stay declared before audio, whose path is built from it during construction.
    fs::path work;
    WavWriter audio;
    pid_t encoder = -1;
    int frameInput = -1;
};

class ImageSequenceSink final : public CaptureSink {
public:
    explicit ImageSequenceSink(const std::string& folder)
        : folder(folder), audio(prepare(folder)) {}

    void writeFrame(const Frame& frame) override {
        char name[32];
        // Counts from frame000000.png. Past 999999 the number simply grows wider, and the buffer
        // has room for any unsigned value.
        std::snprintf(name, sizeof name, "frame%06u.png", frameCount++);
        // The surface points into the frame's own pixels and copies nothing, so the frame must
        // outlive it. A row is width × 4 bytes, and the XRGB format leaves the alpha byte out of
        // the picture.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(frame.pixels.data()), static_cast<int>(frame.width),
            static_cast<int>(frame.height), 32, static_cast<int>(frame.width * 4),
            SDL_PIXELFORMAT_XRGB8888);
        if (!surface) {
            throw std::string("cannot make a picture: ") + SDL_GetError();
        }
        const std::string path = (folder / name).string();
        const int result = IMG_SavePNG(surface, path.c_str());
        // Freed before the result is looked at, so the failing path releases it as well.
        SDL_FreeSurface(surface);
        if (result != 0) {
            throw "cannot write " + path + ": " + IMG_GetError();
        }
    }

    void writeAudio(const std::int16_t* samples, std::size_t frames) override {
        audio.write(samples, frames);
    }

    void finish() override { audio.close(); }

private:
    static std::string prepare(const fs::path& folder) {
        std::error_code error;
        // A folder that already exists is no error. This runs while audio is being constructed, so
        // the folder is there before the WAV path is handed on.
        fs::create_directories(folder, error);
        if (error) {
            throw "cannot make the folder " + folder.string() + ": " + error.message();
        }
        return (folder / "music.wav").string();
    }

    fs::path folder;
    WavWriter audio;
    unsigned frameCount = 0;
};

} // namespace

bool ffmpegAvailable() {
    try {
        // A missing program shows up either as a throw from spawn or as a failing exit status, and
        // both give false.
        return waitSucceeded(spawn({"ffmpeg", "-version"}, nullptr, true));
    } catch (const std::string&) {
        return false;
    }
}

std::unique_ptr<CaptureSink> makeVideoSink(const std::string& path, unsigned width, unsigned height,
                                           int fps) {
    // Starts ffmpeg at once. The size is that of the frames after enlarge, not of the device.
    return std::make_unique<VideoSink>(path, width, height, fps);
}

std::unique_ptr<CaptureSink> makeImageSequenceSink(const std::string& folder) {
    return std::make_unique<ImageSequenceSink>(folder);
}

Frame enlarge(const Frame& frame, int scale) {
    if (scale <= 1) {
        return frame;
    }
    const unsigned k = static_cast<unsigned>(scale);
    Frame large;
    large.width = frame.width * k;
    large.height = frame.height * k;
    large.pixels.resize(std::size_t(large.width) * large.height);
    for (unsigned y = 0; y < large.height; ++y) {
        // Dividing by k picks the source pixel: at scale 2, row 3 reads source row 1 and column 5
        // reads source column 2.
        const std::uint32_t* source = &frame.pixels[std::size_t(y / k) * frame.width];
        std::uint32_t* row = &large.pixels[std::size_t(y) * large.width];
        for (unsigned x = 0; x < large.width; ++x) {
            row[x] = source[x / k];
        }
    }
    return large;
}

} // namespace capture
