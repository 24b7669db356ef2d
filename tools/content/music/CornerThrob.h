// How far the demo's pictures throb with a piece of music under a spectrum-scale track: the
// timeline moves the bottom corners by 16 x scale x spectrum bin 12, the top-left corner by bin
// 204 and the top-right one by bin 214, where scale is the value track's value / 512. This
// replays that over decoded music at 60 frames a second and reports the displacements in pixels.
// Reads the spectrum through MusicAnalysis; the track's keys come in as a sync key map.
#pragma once

#include "sync/SyncKey.h"
#include "tools/content/music/MusicAnalysis.h"

#include <array>
#include <cstddef>

namespace music {

// A corner moves along its diagonal by the same offset in x and y, in clip units; on the demo's
// 640 x 480 screen one unit is 320 pixels across and 240 down, 400 pixels along the diagonal.
constexpr double kPixelsPerClipUnit = 400.0;

// The value of a spectrum-scale track at a moment of the song, as the demo reads it: a key holds
// from its row on, or slides linearly to the next key when its interpolate flag is set; before
// the first key the track reads 0.
double scaleTrackValueAt(const SyncKeyMap& keys, double seconds);

struct CornerFigures {
    double median = 0; // pixels
    double max = 0;    // pixels
};

struct ThrobReport {
    // Bottom corners (both follow bin 12), top-left (bin 204), top-right (bin 214).
    std::array<CornerFigures, 3> corners;
    std::size_t framesTaken = 0;
};

// Replays the corners over the music from `fromSeconds` to `toSeconds` (the whole piece by
// default).
ThrobReport measureThrob(const DecodedMusic& music, const SyncKeyMap& scaleKeys,
                         double fromSeconds = 0.0, double toSeconds = 1e9);

} // namespace music
