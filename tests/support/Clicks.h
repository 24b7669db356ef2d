// Sharp clicks through a sound server and back: music of clicks at chosen frames, a recorder of a
// source (a sink's monitor) that notes when what it reads reached the source, finding the clicks
// in what was recorded and placing a recorded frame on the steady clock. Shared by the
// heard-offset and the flash-offset measurements; touches only the server it is pointed at.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sound_server {

inline constexpr double kRate = 44100.0;
// Clicks lie at least this far apart (a tenth of a second) to be found one by one.
inline constexpr std::int64_t kQuietBeforeClick = 4410;
// A click lasts this many frames.
inline constexpr int kClickFrames = 96;

// The steady clock in seconds: the clock of every time here.
double secondsNow();

// Stereo samples of `frames` frames, silent but for a click starting at each of `clicks`.
std::vector<float> clickMusic(std::int64_t frames, const std::vector<std::int64_t>& clicks);

// Records a source's left channel with libpulse, noting for each read when the first frame of
// what was read reached the source.
class MonitorRecorder {
public:
    struct Anchor {
        std::size_t frame;
        double captured; // steady-clock seconds
    };

    // Starts recording; throws a std::string when the server or the source cannot be used.
    explicit MonitorRecorder(const std::string& source);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Waits until the source delivers (a sink that has just started may take a second or so);
    // throws a std::string when it does not.
    void waitForSound();
    // Ends the recording; the frames and anchors stay.
    void stop();
    const std::vector<std::int16_t>& left() const { return frames; }
    const std::vector<Anchor>& anchors() const { return notes; }

private:
    static void onContextState(pa_context* context, void* loop);
    static void onStreamState(pa_stream* stream, void* loop);
    static void onRead(pa_stream* stream, std::size_t bytes, void* user);
    std::size_t recordedFrames();
    bool waitReady();
    bool openStream(const std::string& source);
    void read(pa_stream* from);
    std::string error() const;

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<std::int16_t> frames;
    std::vector<Anchor> notes;
};

// The first frame of each click in a recording's left channel.
std::vector<std::int64_t> findClicks(const std::vector<std::int16_t>& left);

// The steady-clock time of the recording's frame 0 as the anchors around `time` say (their
// median): taken near each moment, so that sound the recorder lost (it counts only what it got)
// shifts the mapping only where it was lost. Nothing when too few anchors lie near.
std::optional<double> recordingStartNear(const std::vector<MonitorRecorder::Anchor>& anchors,
                                         double time);

// The steady-clock time at which a recorded frame reached the source, from the anchors noted
// near it; nothing when too few lie near.
std::optional<double> timeOfFrame(const std::vector<MonitorRecorder::Anchor>& anchors,
                                  std::int64_t frame);

} // namespace sound_server
