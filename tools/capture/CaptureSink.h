// Where captured pictures and sound go: a video file made by ffmpeg, or numbered PNG frames and
// a WAV file in a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capture {

struct Frame {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint32_t> pixels; // A8R8G8B8, rows top to bottom
};

class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    virtual void writeFrame(const Frame& frame) = 0;
    // Interleaved 16-bit stereo at 44.1 kHz.
    virtual void writeAudio(const std::int16_t* samples, std::size_t frames) = 0;
    // Completes the output; throws std::string when it could not be written.
    virtual void finish() = 0;
};

// True when an ffmpeg command can be started.
bool ffmpegAvailable();

std::unique_ptr<CaptureSink> makeVideoSink(const std::string& path, unsigned width, unsigned height,
                                           int fps);
std::unique_ptr<CaptureSink> makeImageSequenceSink(const std::string& folder);

// Each pixel becomes a scale × scale block.
Frame enlarge(const Frame& frame, int scale);

} // namespace capture
