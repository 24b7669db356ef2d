// A sync timer that the test, benchmark or fuzz run drives by hand: it reports the row it is set
// to and whether it plays, and counts how often the registry asks whether it plays.
#pragma once

#include "audio/SyncTimer.h"

namespace test_support {

class TestSyncTimer final : public SyncTimer {
public:
    void pause() override { playing = false; }
    void play() override { playing = true; }
    float getRow() override { return row; }
    void setRow(int newRow) override { row = static_cast<float>(newRow); }
    bool isPlaying() override {
        ++isPlayingCalls;
        return playing;
    }

    float row = 0.0f;
    bool playing = false;
    int isPlayingCalls = 0;
};

} // namespace test_support
