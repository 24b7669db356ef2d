// The score: which instrument plays what in every bar of the arrangement. Drum and bass parts
// are sixteen-step patterns, the lead is written in eighth notes as degrees of A minor, and the
// chords follow a four-bar progression. Each bar is rendered into its instrument's bus; the buses
// are then ducked under the kick, sent to echo and reverb, and mixed.
#include "tools/content/music/Song.h"

#include "content/Arrangement.h"
#include "tools/content/music/Effects.h"
#include "tools/content/music/Instruments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>

namespace music {
namespace {

using arrangement::kBeatsPerBar;
using arrangement::kStepsPerBeat;
using arrangement::Section;
// Patterns are read up to this length, so a pattern string must hold at least this many
// characters.
constexpr int kStepsPerBar = kBeatsPerBar * kStepsPerBeat;

// Sixteen-step patterns: 'x' a full hit, 'o' a soft one (for the bass: the octave above), '.' rest.
constexpr std::string_view kKickFour = "x...x...x...x...";
// The extra hit on step 14 leads into the next bar; it is used in the last bar of each group of
// four.
constexpr std::string_view kKickTurn = "x...x...x...x.x.";
constexpr std::string_view kSnareBack = "....x.......x...";
constexpr std::string_view kSnareFill = "....x.......xoxx";
constexpr std::string_view kHatOffbeat = "..x...x...x...x.";
constexpr std::string_view kHatSixteenths = "xoxoxoxoxoxoxoxo";
constexpr std::string_view kOpenHat = "..x...x...x...x.";
constexpr std::string_view kIntroHat = "o.x.o.x.o.x.o.xo";
constexpr std::string_view kRideBeats = "x...x...x...x...";
constexpr std::string_view kRideDrop = "x...o...x...o...";
constexpr std::string_view kBassEighths = "x.x.x.x.x.x.x.x.";
// Each beat is low, rest, low, high.
constexpr std::string_view kBassOctaves = "x.xox.xox.xox.xo";
// Hits on steps 0, 3, 6, 10 and 13: groups of 3, 3, 4, 3 and 3 that pull against the straight
// kick.
constexpr std::string_view kChordStabs = "x..x..x...x..x..";

// Lead phrases, one token per eighth note over four bars of the progression: a degree of A minor
// counted from A4, '-' holds the previous note, '.' is silent.
constexpr std::string_view kPhraseA = "4 7 9 8 7 . 4 .  5 7 9 7 5 . 2 .  "
                                      "4 6 9 8 6 . 4 .  3 6 8 7 6 - 3 1";
// The two literals join into one string, so the spaces ending the first keep its last token apart
// from the next. A phrase needs 32 tokens, eight for each of four bars.
constexpr std::string_view kPhraseB = "9 - 8 7 8 - 9 -  7 - - - 9 - 7 -  "
                                      "6 - 4 6 9 - 8 -  8 - 7 6 7 - - -";

// The root's octave does not matter to the parts: chords and bass both fold it into their own
// range.
struct Chord {
    int root; // MIDI note
    bool minor;
};
// A minor, F, C, G; the breakdown's progression is F, G, E minor, A minor.
constexpr std::array<Chord, 4> kMainProgression{
    {{57, true}, {53, false}, {48, false}, {55, false}}};
constexpr std::array<Chord, 4> kBreakdownProgression{
    {{53, false}, {55, false}, {52, true}, {57, true}}};
constexpr Chord kFinalChord{57, true};

constexpr std::array<int, 7> kMinorScale{0, 2, 3, 5, 7, 8, 10};
constexpr int kLeadBaseNote = 69; // degree 0: A4

// Cymbals share the drum bus with the kick, at this level relative to it.
constexpr float kCymbalLevel = 0.55f;

// One bus per group of sounds that is treated alike later: bass and pads are ducked, and the echo
// and reverb take some buses but not the drums. All have the same length.
struct Buses {
    explicit Buses(std::size_t frames)
        : drums(frames), snare(frames), bass(frames), pads(frames), lead(frames), bells(frames) {}
    StereoBuffer drums, snare, bass, pads, lead, bells;
    std::vector<std::size_t> kickFrames; // for the side-chain ducking
};

// The step may be fractional or run past the bar: step 18 of bar 2 is step 2 of bar 3.
std::size_t frameAtStep(int bar, double step) {
    return frameAtBeat(bar * kBeatsPerBar + step / kStepsPerBeat);
}

float hitVelocity(char symbol) {
    return symbol == 'x' ? 1.0f : symbol == 'o' ? 0.55f : 0.0f;
}

// Counts bars from the start of the song, not of the section, so the progression runs on across
// sections that share it: bar 6 takes the third chord.
Chord chordOfBar(int bar) {
    const auto& progression = arrangement::sectionOfBar(bar) == Section::Breakdown
                                  ? kBreakdownProgression
                                  : kMainProgression;
    return progression[static_cast<std::size_t>(bar % 4)];
}

// The chord's three notes, each moved into the octave that starts at `low`.
std::array<int, 3> voicing(Chord chord, int low) {
    std::array<int, 3> notes{chord.root, chord.root + (chord.minor ? 3 : 4), chord.root + 7};
    for (int& note : notes) {
        // The remainder is negative for notes under `low`, hence the second step. C major from 48
        // with low 57: 48 - 57 = -9 becomes 3 and gives 60, and the chord ends up as 60, 64, 67.
        note = low + ((note - low) % 12 + 12) % 12;
    }
    // Moving notes by octaves can change their order: F major from 57 becomes 57, 60, 65, with its
    // root on top. The bells need the notes ascending.
    std::sort(notes.begin(), notes.end());
    return notes;
}

int degreeNote(int degree) {
    // Seven degrees make an octave: degree 9 is 69 + 12 + 3 = 84. Degrees must not be negative.
    return kLeadBaseNote + 12 * (degree / 7) + kMinorScale[static_cast<std::size_t>(degree % 7)];
}

// Runs `hit(step, velocity)` for every step of a pattern that holds a hit.
template <typename Hit> void forEachHit(std::string_view pattern, Hit hit) {
    // The callback gets the pattern's raw symbol; drums turn it into a velocity, while the bass
    // reads it as an octave.
    for (int step = 0; step < kStepsPerBar; ++step) {
        const char symbol = pattern[static_cast<std::size_t>(step)];
        if (symbol != '.') {
            hit(step, symbol);
        }
    }
}

// Kicks played here are recorded for the ducking. The Boom kicks, which the sections render
// directly, are not, so they leave bass and pads at full level.
void playKick(Buses& buses, int bar, std::string_view pattern, float velocity) {
    forEachHit(pattern, [&](int step, char symbol) {
        const std::size_t frame = frameAtStep(bar, step);
        renderKick(buses.drums, frame, velocity * hitVelocity(symbol), KickKind::Punch);
        buses.kickFrames.push_back(frame);
    });
}

void playSnare(Buses& buses, int bar, std::string_view pattern, float velocity) {
    forEachHit(pattern, [&](int step, char symbol) {
        renderSnare(buses.snare, frameAtStep(bar, step), velocity * hitVelocity(symbol));
    });
}

void playHats(Buses& buses, int bar, std::string_view pattern, float velocity, double decay) {
    forEachHit(pattern, [&](int step, char symbol) {
        // Even and odd steps take opposite sides, so sixteenths alternate while a pattern with
        // hits on even steps only stays on one side.
        const float pan = step % 2 == 0 ? -0.25f : 0.25f;
        renderHat(buses.drums, frameAtStep(bar, step),
                  kCymbalLevel * velocity * hitVelocity(symbol), decay, pan);
    });
}

void playRide(Buses& buses, int bar, std::string_view pattern, float velocity, double decay) {
    forEachHit(pattern, [&](int step, char symbol) {
        renderRide(buses.drums, frameAtStep(bar, step),
                   kCymbalLevel * velocity * hitVelocity(symbol), decay, 0.35f);
    });
}

// A snare roll over the bar whose density doubles every quarter and whose level rises.
void playSnareRoll(Buses& buses, int bar, float from, float to) {
    for (int step = 0; step < kStepsPerBar; ++step) {
        // Every second step in the first half, every step in the second: 4 + 8 = 12 hits.
        const int spacing = step < 8 ? 2 : 1;
        if (step % spacing != 0) {
            continue;
        }
        // The last step stops just short of `to`: from 0.35 to 1.0, step 15 gets 0.96. A roll in
        // the next bar that starts at `to` therefore continues the same ramp.
        const float rise = from + (to - from) * static_cast<float>(step) / kStepsPerBar;
        renderSnare(buses.snare, frameAtStep(bar, step), rise);
    }
}

void playBass(Buses& buses, int bar, std::string_view pattern, float velocity) {
    // Roots must be 33 or higher for the remainder to stay positive: F at 53 gives 33 + 8 = 41.
    const int root = 33 + (chordOfBar(bar).root - 33) % 12; // A1 .. G#2
    // 1.7 steps leaves a small gap between eighths, while a note followed on the very next step
    // overlaps it.
    const std::size_t length = frameAtStep(bar, 1.7) - frameAtStep(bar, 0);
    forEachHit(pattern, [&](int step, char symbol) {
        const int note = symbol == 'o' ? root + 12 : root;
        renderBass(buses.bass, frameAtStep(bar, step), length, note, velocity);
    });
}

void playPad(Buses& buses, int bar, float velocity, const PadShape& shape) {
    const std::size_t start = frameAtStep(bar, 0);
    // Measured to the next bar's own start, so rounding cannot open a gap between bars; the
    // release then sounds over the next chord.
    const std::size_t length = frameAtStep(bar + 1, 0) - start;
    for (int note : voicing(chordOfBar(bar), 57)) {
        renderPad(buses.pads, start, length, note, velocity, shape);
    }
}

void playStabs(Buses& buses, int bar, float velocity) {
    // The pad voice with a near-instant attack and a short release becomes a stab. It shares the
    // pads' bus and so is ducked with them.
    const PadShape stab{0.004, 0.18, 3200.0};
    const std::size_t length = frameAtStep(bar, 1.4) - frameAtStep(bar, 0);
    forEachHit(kChordStabs, [&](int step, char) {
        for (int note : voicing(chordOfBar(bar), 64)) {
            renderPad(buses.pads, frameAtStep(bar, step), length, note, velocity, stab);
        }
    });
}

// Bells climbing and falling through the chord over two octaves, one per `stepsPerNote`.
void playBells(Buses& buses, int bar, int stepsPerNote, float velocity) {
    const std::array<int, 3> low = voicing(chordOfBar(bar), 69);
    const std::array<int, 6> tones{low[0], low[1], low[2], low[0] + 12, low[1] + 12, low[2] + 12};
    // Indices into the six ascending tones. One step per note plays this shape twice a bar, two
    // steps once.
    constexpr std::array<int, 8> kClimb{0, 1, 2, 3, 4, 5, 4, 2};
    for (int step = 0, n = 0; step < kStepsPerBar; step += stepsPerNote, ++n) {
        const int note = tones[static_cast<std::size_t>(kClimb[static_cast<std::size_t>(n % 8)])];
        const float pan = n % 2 == 0 ? -0.45f : 0.45f;
        renderBell(buses.bells, frameAtStep(bar, step), note, velocity, pan);
    }
}

// One bar of a lead phrase; `phraseBar` (0..3) picks the bar within the phrase.
void playLead(Buses& buses, int bar, std::string_view phrase, int phraseBar, int transpose,
              float velocity) {
    std::istringstream tokens{std::string(phrase)};
    std::vector<std::string> eighths;
    for (std::string token; tokens >> token;) {
        eighths.push_back(token);
    }
    constexpr int kEighthsPerBar = 8;
    // The whole phrase is parsed on each call, because a hold is counted by looking ahead from
    // here, even over the bar line.
    const int first = phraseBar * kEighthsPerBar;
    for (int i = first; i < first + kEighthsPerBar; ++i) {
        const std::string& token = eighths[static_cast<std::size_t>(i)];
        // A '-' was already counted into the length of the note before it. A bar that begins with
        // one adds nothing, since the note was rendered whole by the bar it started in.
        if (token == "-" || token == ".") {
            continue;
        }
        int held = 1;
        while (i + held < static_cast<int>(eighths.size()) &&
               eighths[static_cast<std::size_t>(i + held)] == "-") {
            ++held;
        }
        const int step = (i - first) * 2;
        const std::size_t start = frameAtStep(bar, step);
        // An eighth is two steps, and 0.3 of a step is kept free so that repeated notes separate:
        // "9 -" lasts 3.7 steps.
        const std::size_t length = frameAtStep(bar, step + 2.0 * held - 0.3) - start;
        renderLead(buses.lead, start, length, degreeNote(std::stoi(token)) + transpose, velocity);
    }
}

// Works with the bar's number in the song, so the crash on bar 0 and the swell on bar 3 fit an
// intro that opens the song and lasts four bars.
void scoreIntro(Buses& buses, int bar) {
    if (bar == 0) {
        renderCrash(buses.drums, frameAtStep(bar, 0), kCymbalLevel * 0.7f);
    }
    playPad(buses, bar, 0.9f, {1.2, 1.8, 1600.0});
    playBells(buses, bar, 1, 0.55f);
    for (int beat = 0; beat < kBeatsPerBar; ++beat) {
        renderKick(buses.drums, frameAtStep(bar, beat * kStepsPerBeat), 0.85f, KickKind::Boom);
    }
    playHats(buses, bar, kIntroHat, 0.5f, 0.1);
    playRide(buses, bar, kRideBeats, 0.6f, 0.45);
    if (bar == 3) {
        renderSwell(buses.drums, frameAtStep(bar + 1, 0), 2.8, kCymbalLevel * 0.8f);
    }
}

// Kick and opening crash are common to the three sections. Rise adds a light set of parts and
// leaves; Groove and Build go on to busier hats, octave bass, stabs and snare, with the lead for
// Build alone.
void scoreGroove(Buses& buses, int bar, Section section, int barInSection) {
    const bool turn = barInSection % 4 == 3;
    playKick(buses, bar, turn ? kKickTurn : kKickFour, 1.0f);
    if (barInSection == 0) {
        renderCrash(buses.drums, frameAtStep(bar, 0), kCymbalLevel * 0.8f);
    }
    if (section == Section::Rise) {
        playHats(buses, bar, kHatOffbeat, 0.8f, 0.035);
        playRide(buses, bar, kRideBeats, 0.55f, 0.25);
        playBass(buses, bar, kBassEighths, 0.8f);
        playPad(buses, bar, 0.5f, {0.4, 0.6, 900.0});
        return;
    }
    playHats(buses, bar, kHatSixteenths, 0.75f, 0.03);
    playBass(buses, bar, kBassOctaves, 0.9f);
    playStabs(buses, bar, 0.75f);
    if (section == Section::Build) {
        // The bar in the section is used directly as the bar of the phrase, so Build may not be
        // longer than four bars.
        playLead(buses, bar, kPhraseA, barInSection, 0, 0.8f);
        if (barInSection == 3) {
            playSnareRoll(buses, bar, 0.35f, 1.0f);
            renderSwell(buses.drums, frameAtStep(bar + 1, 0), 1.3, kCymbalLevel * 0.9f);
            // Leaves before the back-beat, which the roll replaces in this bar.
            return;
        }
    }
    playSnare(buses, bar, kSnareBack, 0.9f);
}

// Written for eight bars: the four-bar lead phrase plays twice, crashes mark bars 0 and 4, and the
// last bar brings the snare fill and a swell.
void scoreDrop(Buses& buses, int bar, Section section, int barInSection) {
    const bool turn = barInSection % 4 == 3;
    const bool last = barInSection == 7;
    playKick(buses, bar, turn ? kKickTurn : kKickFour, 1.0f);
    playSnare(buses, bar, last ? kSnareFill : kSnareBack, 1.0f);
    playHats(buses, bar, kHatSixteenths, 0.8f, 0.03);
    playHats(buses, bar, kOpenHat, 0.55f, 0.2);
    playRide(buses, bar, kRideDrop, 0.6f, 0.25);
    if (barInSection % 4 == 0) {
        renderCrash(buses.drums, frameAtStep(bar, 0), kCymbalLevel * 1.0f);
    }
    playBass(buses, bar, kBassOctaves, 1.0f);
    playStabs(buses, bar, 0.7f);
    playPad(buses, bar, 0.35f, {0.2, 0.5, 1400.0});
    const bool phraseB = section == Section::DropA2 || section == Section::DropB2;
    const std::string_view phrase = phraseB ? kPhraseB : kPhraseA;
    playLead(buses, bar, phrase, barInSection % 4, 0, 0.9f);
    if (section == Section::DropB || section == Section::DropB2) {
        // Doubles the lead an octave higher and much softer, which sets the B drops apart from the
        // A drops.
        playLead(buses, bar, phrase, barInSection % 4, 12, 0.35f);
    }
    if (last) {
        renderSwell(buses.drums, frameAtStep(bar + 1, 0), 1.0, kCymbalLevel * 0.7f);
    }
}

void scoreBreakdown(Buses& buses, int bar, int barInSection) {
    if (barInSection == 0) {
        renderCrash(buses.drums, frameAtStep(bar, 0), kCymbalLevel * 0.9f);
        renderKick(buses.drums, frameAtStep(bar, 0), 0.9f, KickKind::Boom);
    }
    playPad(buses, bar, 0.85f, {0.7, 1.2, 2200.0});
    playBells(buses, bar, 2, 0.45f);
    playHats(buses, bar, kHatOffbeat, 0.45f, 0.08);
    playRide(buses, bar, kRideBeats, 0.5f, 0.4);
    // The lead waits for the second half, so it plays its phrase exactly once in eight bars.
    if (barInSection >= 4) {
        playLead(buses, bar, kPhraseB, barInSection % 4, 0, 0.55f);
    }
    if (barInSection == 7) {
        playSnareRoll(buses, bar, 0.15f, 0.6f);
    }
}

void scoreBuild2(Buses& buses, int bar, int barInSection) {
    playKick(buses, bar, kKickFour, 0.95f);
    playHats(buses, bar, kHatSixteenths, 0.7f, 0.03);
    playRide(buses, bar, kRideBeats, 0.5f, 0.25);
    playBass(buses, bar, kBassEighths, 0.9f);
    // The filter opens bar by bar, from 1200 to 2700 Hz over four bars.
    playPad(buses, bar, 0.6f, {0.3, 0.5, 1200.0 + 500.0 * barInSection});
    // Each bar's roll starts where the one before was heading: 0.3, 0.47, 0.64, 0.81, and the last
    // aims at 0.98.
    const float from = 0.3f + 0.17f * static_cast<float>(barInSection);
    playSnareRoll(buses, bar, from, from + 0.17f);
    if (barInSection == 3) {
        renderSwell(buses.drums, frameAtStep(bar + 1, 0), 2.5, kCymbalLevel * 1.0f);
    }
}

void scoreOutro(Buses& buses, int bar, int barInSection) {
    // 1.0, 0.8, 0.6, 0.4 over four bars; a section of more than five bars would need a gentler
    // slope, as the level reaches zero in the sixth.
    const float fade = 1.0f - 0.2f * static_cast<float>(barInSection);
    if (barInSection == 0) {
        renderCrash(buses.drums, frameAtStep(bar, 0), kCymbalLevel * 0.9f);
    }
    renderKick(buses.drums, frameAtStep(bar, 0), 0.9f * fade, KickKind::Boom);
    playPad(buses, bar, 0.8f * fade, {0.3, 1.0, 1500.0});
    playBells(buses, bar, 2, 0.5f * fade);
    playHats(buses, bar, kHatOffbeat, 0.5f * fade, 0.08);
    playRide(buses, bar, kRideBeats, 0.55f * fade, 0.4);
}

void scoreEnding(Buses& buses) {
    // One past the last bar, so the closing chord falls on the downbeat where the tail begins.
    const int bar = arrangement::kSongBars;
    const std::size_t start = frameAtStep(bar, 0);
    const std::size_t length =
        static_cast<std::size_t>(arrangement::kTailSeconds * 0.5 * kSampleRate);
    renderKick(buses.drums, start, 1.0f, KickKind::Boom);
    renderCrash(buses.drums, start, kCymbalLevel * 1.0f);
    for (int note : voicing(kFinalChord, 57)) {
        renderPad(buses.pads, start, length, note, 0.9f, {0.01, 2.0, 1800.0});
    }
    for (int note : voicing(kFinalChord, 69)) {
        renderBell(buses.bells, start, note, 0.6f, 0.0f);
    }
}

// There is no default case: a new section without a case of its own would be silent.
void scoreBar(Buses& buses, int bar) {
    const Section section = arrangement::sectionOfBar(bar);
    const int barInSection = bar - arrangement::firstBarOf(section);
    switch (section) {
    case Section::Intro:
        scoreIntro(buses, bar);
        break;
    case Section::Rise:
    case Section::Groove:
    case Section::Build:
        scoreGroove(buses, bar, section, barInSection);
        break;
    case Section::DropA:
    case Section::DropA2:
    case Section::DropB:
    case Section::DropB2:
        scoreDrop(buses, bar, section, barInSection);
        break;
    case Section::Breakdown:
        scoreBreakdown(buses, bar, barInSection);
        break;
    case Section::Build2:
        scoreBuild2(buses, bar, barInSection);
        break;
    case Section::Outro:
        scoreOutro(buses, bar, barInSection);
        break;
    }
}

// The level the kick leaves to the bass and chords: dips at every kick and recovers quickly.
std::vector<float> duckingCurve(const std::vector<std::size_t>& kicks, std::size_t frames) {
    constexpr double kDepth = 0.6;
    constexpr double kRecoverySeconds = 0.07;
    std::vector<float> gain(frames, 1.0f);
    for (std::size_t kick : kicks) {
        Decay dip(1.0 / kRecoverySeconds, kDepth);
        // Half a second is about seven recovery times, after which the dip no longer matters; a
        // kick near the end stops at the curve's end.
        for (std::size_t i = kick; i < frames && i < kick + kSampleRate / 2; ++i) {
            // Where dips overlap the deeper one wins. Multiplying them would push closely spaced
            // kicks ever lower.
            gain[i] = std::min(gain[i], static_cast<float>(1.0 - dip.next()));
        }
    }
    return gain;
}

// Keeps quiet passages as they are and rounds peaks off smoothly below full scale.
float softClip(float x) {
    constexpr float kKnee = 0.7f;
    const float magnitude = std::fabs(x);
    if (magnitude <= kKnee) {
        return x;
    }
    // The tanh starts with slope 1, so the curve leaves the knee without a corner: 0.85 gives over
    // = 0.5 and comes out at about 0.84. The result never passes 1.
    const float over = (magnitude - kKnee) / (1.0f - kKnee);
    return std::copysign(kKnee + (1.0f - kKnee) * std::tanh(over), x);
}

} // namespace

std::size_t frameAtBeat(double beat) {
    // Rounds each position from the start of the song, so errors do not add up over the bars as
    // they would when summing step lengths.
    return static_cast<std::size_t>(std::llround(arrangement::secondsAtBeat(beat) * kSampleRate));
}

StereoBuffer renderSong() {
    const auto frames = static_cast<std::size_t>(arrangement::songSeconds() * kSampleRate);
    Buses buses(frames);
    for (int bar = 0; bar < arrangement::kSongBars; ++bar) {
        scoreBar(buses, bar);
    }
    scoreEnding(buses);

    // Needs the kicks of all bars, so it follows the scoring. It is applied before the mix and the
    // sends, so the reverb of the pads dips as well.
    const std::vector<float> ducking = duckingCurve(buses.kickFrames, frames);
    applyGainCurve(buses.bass, ducking);
    applyGainCurve(buses.pads, ducking);

    // Takes over the drum bus without copying its samples; buses.drums must not be used after
    // this.
    StereoBuffer mix = std::move(buses.drums);
    scale(mix, 0.5f);
    mixInto(mix, buses.snare, 0.5f);
    mixInto(mix, buses.bass, 0.3f);
    mixInto(mix, buses.pads, 0.3f);
    mixInto(mix, buses.lead, 0.8f);
    mixInto(mix, buses.bells, 0.6f);
    const auto echoFrames = static_cast<std::size_t>(0.239 * kSampleRate);
    // Echo and reverb read the buses, not the mix, so the echoes get no reverb and the order of
    // the two calls does not feed one into the other.
    addPingPongDelay({{&buses.lead, 1.0f}, {&buses.bells, 0.5f}}, mix, echoFrames, 0.45f, 0.18f);
    addReverb(
        {{&buses.snare, 0.25f}, {&buses.pads, 0.4f}, {&buses.lead, 0.35f}, {&buses.bells, 0.8f}},
        mix, 0.84f, 0.5f);

    // Comes before the clipping, since an offset would drive one half of the wave into the knee
    // sooner than the other.
    removeDc(mix);
    // Headroom below full scale for the encoder, whose output overshoots rounded-off peaks.
    constexpr float kDrive = 0.85f;
    constexpr float kOutputLevel = 0.75f;
    for (std::size_t i = 0; i < frames; ++i) {
        // After the drive, samples up to about 0.82 stay under the knee and are only scaled;
        // louder ones are rounded off, and the output never exceeds 0.75.
        mix.left[i] = kOutputLevel * softClip(kDrive * mix.left[i]);
        mix.right[i] = kOutputLevel * softClip(kDrive * mix.right[i]);
    }
    return mix;
}

std::vector<std::int16_t> toPcm16(const StereoBuffer& mix) {
    std::vector<std::int16_t> pcm;
    pcm.reserve(mix.frames() * 2);
    auto quantise = [](float x) {
        // Clamping first keeps the conversion in range. Both ends are symmetric, -32767 and 32767.
        return static_cast<std::int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
    };
    for (std::size_t i = 0; i < mix.frames(); ++i) {
        // Left before right, the interleaving the Ogg writer expects.
        pcm.push_back(quantise(mix.left[i]));
        pcm.push_back(quantise(mix.right[i]));
    }
    return pcm;
}

} // namespace music
