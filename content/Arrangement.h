// The song's shape: its tempo map and its sections, counted in beats and bars.
//
// The music generator places every note with these constants, and the sync choreography in
// content/sync/ puts its keys on the rows they give (eight rows to a beat, four beats to a bar),
// so pictures, flashes and the music change together. Standard library only.
#pragma once

#include <array>
#include <cstdint>

namespace arrangement {

constexpr int kRowsPerBeat = 8;
constexpr int kBeatsPerBar = 4;
constexpr int kRowsPerBar = kRowsPerBeat * kBeatsPerBar;
constexpr int kStepsPerBeat = 4; // sixteenth notes

// The song's tempo map: a slow opening, a faster middle part and the main tempo.
constexpr double kOpeningTempo = 512.0 / 11.0; // beats per minute
constexpr double kMiddleTempo = 171.0;
constexpr double kMainTempo = 188.0;
constexpr int kMiddleFirstBeat = 16;
constexpr int kMainFirstBeat = 64;
constexpr double kMiddleStartSeconds = kMiddleFirstBeat * 60.0 / kOpeningTempo; // 20.625
constexpr double kMainStartSeconds =
    kMiddleStartSeconds + (kMainFirstBeat - kMiddleFirstBeat) * 60.0 / kMiddleTempo; // + 320/19

constexpr double tempoAtBeat(double beat) {
    return beat < kMiddleFirstBeat ? kOpeningTempo
           : beat < kMainFirstBeat ? kMiddleTempo
                                   : kMainTempo;
}

constexpr double secondsAtBeat(double beat) {
    if (beat < kMiddleFirstBeat) {
        return beat * 60.0 / kOpeningTempo;
    }
    if (beat < kMainFirstBeat) {
        return kMiddleStartSeconds + (beat - kMiddleFirstBeat) * 60.0 / kMiddleTempo;
    }
    return kMainStartSeconds + (beat - kMainFirstBeat) * 60.0 / kMainTempo;
}

constexpr double beatAtSeconds(double seconds) {
    if (seconds < kMiddleStartSeconds) {
        return seconds * kOpeningTempo / 60.0;
    }
    if (seconds < kMainStartSeconds) {
        return kMiddleFirstBeat + (seconds - kMiddleStartSeconds) * kMiddleTempo / 60.0;
    }
    return kMainFirstBeat + (seconds - kMainStartSeconds) * kMainTempo / 60.0;
}

constexpr int rowOfBar(int bar) {
    return bar * kRowsPerBar;
}
constexpr int rowOfBeat(int beat) {
    return beat * kRowsPerBeat;
}

// What plays in each part of the song. The sections follow one another without gaps.
enum class Section : std::uint8_t {
    Intro,     // slow tempo: pads, bells, a deep boom on every beat
    Rise,      // kick, hats and bass come in
    Groove,    // snare and chord stabs join
    Build,     // the lead enters, a snare roll leads into the main tempo
    DropA,     // everything, lead phrase A
    DropA2,    // everything, lead phrase B
    Breakdown, // no kick: pads, bells and a soft lead
    Build2,    // kick returns under a rising snare roll
    DropB,     // everything, lead an octave up
    DropB2,    // everything, lead phrase B an octave up
    Outro,     // pads and bells fade out over a last chord
};

struct SectionSpan {
    Section section;
    int firstBar;
    int bars;
};

constexpr std::array<SectionSpan, 11> kSections{{
    {Section::Intro, 0, 4},
    {Section::Rise, 4, 4},
    {Section::Groove, 8, 4},
    {Section::Build, 12, 4},
    {Section::DropA, 16, 8},
    {Section::DropA2, 24, 8},
    {Section::Breakdown, 32, 8},
    {Section::Build2, 40, 4},
    {Section::DropB, 44, 8},
    {Section::DropB2, 52, 8},
    {Section::Outro, 60, 4},
}};

constexpr int kSongBars = 64;
constexpr double kTailSeconds = 4.5; // the last chord rings on after the final bar

constexpr Section sectionOfBar(int bar) {
    for (const SectionSpan& span : kSections) {
        if (bar >= span.firstBar && bar < span.firstBar + span.bars) {
            return span.section;
        }
    }
    return Section::Outro;
}

constexpr int firstBarOf(Section section) {
    for (const SectionSpan& span : kSections) {
        if (span.section == section) {
            return span.firstBar;
        }
    }
    return kSongBars;
}

constexpr double songSeconds() {
    return secondsAtBeat(kSongBars * kBeatsPerBar) + kTailSeconds;
}

} // namespace arrangement
