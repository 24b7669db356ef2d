// The song's tempo map and its inverse, in single precision as the sync tracks were authored.
#include "audio/SyncTimerBASS_Stream.h"

#include "content/Arrangement.h"

namespace {

constexpr float kRowsPerBeat = 8.0f;
constexpr float kSecondsPerMinute = 60.0f;

// Segment 1: from 0 s at 512/11 bpm.
constexpr float kTempo1 = 46.54545593261719f;
// Segment 2: from 20.625 s (beat 16) at 171 bpm.
constexpr float kStart2 = 20.625f;
constexpr float kTempo2 = 171.0f;
constexpr float kBeats2 = 16.0f;
// Segment 3: 320/19 s into segment 2 (beat 64) at 188 bpm.
constexpr float kLength2 = 16.842105865478516f;
constexpr float kTempo3 = 188.0f;
constexpr float kBeats3 = 64.0f;

// Beats per second of each segment, as the inverse divides by them.
constexpr float kBeatRate1 = 0.7757576107978821f; // 46.54545593261719 / 60
constexpr float kBeatRate2 = 2.8499999046325684f; // 171 / 60
constexpr float kBeatRate3 = 3.133333444595337f;  // 188 / 60

// The constants above are the song's tempo map (content/Arrangement.h), rounded to single
// precision as the sync tracks were authored against it.
static_assert(kRowsPerBeat == arrangement::kRowsPerBeat);
static_assert(kTempo1 == static_cast<float>(arrangement::kOpeningTempo));
static_assert(kTempo2 == static_cast<float>(arrangement::kMiddleTempo));
static_assert(kTempo3 == static_cast<float>(arrangement::kMainTempo));
static_assert(kBeats2 == arrangement::kMiddleFirstBeat);
static_assert(kBeats3 == arrangement::kMainFirstBeat);
static_assert(kStart2 == static_cast<float>(arrangement::kMiddleStartSeconds));
static_assert(kLength2 == static_cast<float>(arrangement::kMainStartSeconds -
                                             arrangement::kMiddleStartSeconds));
static_assert(kBeatRate1 == kTempo1 / kSecondsPerMinute);
static_assert(kBeatRate2 == kTempo2 / kSecondsPerMinute);
static_assert(kBeatRate3 == kTempo3 / kSecondsPerMinute);

// The nudge added to a seek, so that the position lands just inside the wanted row.
constexpr QWORD kSeekNudgeBytes = 10;

} // namespace

void SyncTimerBASS_Stream_VORN::pause() {
    BASS_ChannelPause(stream);
}

void SyncTimerBASS_Stream_VORN::play() {
    BASS_ChannelPlay(stream, FALSE);
}

bool SyncTimerBASS_Stream_VORN::isPlaying() {
    return BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING;
}

float SyncTimerBASS_Stream_VORN::getRow() {
    const float s = static_cast<float>(
        BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE)));
    if (s < kStart2) {
        const float beats = s * kTempo1 / kSecondsPerMinute;
        return beats * kRowsPerBeat;
    }
    const float d = s - kStart2;
    if (d < kLength2) {
        const float beats = d * kTempo2 / kSecondsPerMinute + kBeats2;
        return beats * kRowsPerBeat;
    }
    const float e = d - kLength2;
    const float beats = e * kTempo3 / kSecondsPerMinute + kBeats3;
    return beats * kRowsPerBeat;
}

void SyncTimerBASS_Stream_VORN::setRow(int row) {
    const float b = static_cast<float>(row) * (1.0f / kRowsPerBeat);
    float seconds = 0.0f;
    if (b < kBeats2) {
        seconds = b / kBeatRate1;
    } else if (b < kBeats3) {
        seconds = (b - kBeats2) / kBeatRate2 + kStart2;
    } else {
        seconds = (b - kBeats3) / kBeatRate3 + kStart2 + kLength2;
    }
    const QWORD position = BASS_ChannelSeconds2Bytes(stream, seconds) + kSeekNudgeBytes;
    BASS_ChannelSetPosition(stream, position, BASS_POS_BYTE);
}
