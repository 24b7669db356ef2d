// The demo's music player: opens the audio output, streams one music file from memory (read
// through the data file layer), and reports each frame how far the music has played and its
// spectrum. Touches the audio library's calls and the data file layer only.
#pragma once

#include "audio/TimeProvider.h"
#include "datafile/DataFile.h"
#include "platform/bass/Bass.h"

#include <string>

class BassPlayer final : public TimeProvider {
public:
    // Opens the audio output; throws "could not init bass" when there is none.
    explicit BassPlayer(HWND window);
    // Frees the stream, the music file's bytes and the audio output.
    ~BassPlayer();
    BassPlayer(const BassPlayer&) = delete;
    BassPlayer& operator=(const BassPlayer&) = delete;

    // Reads the named music file and creates its stream; `play` starts it at startSeconds.
    // Throws "Failed to load <name>\n<reason>".
    void load(std::string fileName, double startSeconds);
    // Starts the music from the beginning (then seeks to the start position when it is not 0).
    // Throws "no music file loaded" before a successful load.
    void play();
    // Seconds of music heard so far.
    float getTime() override;
    // Refreshes `spectrum` from the sound being heard.
    void updateSpectrum();
    // The spectrum at a relative position: 0 the lowest bin, 1 the highest.
    float spectrumAt(float position);

    HSTREAM stream;
    FileData* file;
    float spectrum[kBassFft512Bins];
    double startSeconds;
};
