// The RAR 2.0 compressor: LZ over a 1 MiB window with the match, repeat and short-distance
// codes, and the audio mode, in blocks whose mode and tables are chosen by what codes smaller.
// Keeps what the decoder keeps from one entry to the next, so entries of a solid archive can
// continue one stream. Standard library and the archive reader's audio predictor.
#pragma once

#include "datafile/ChannelPredictor.h"
#include "tools/archive/packer/PackFormat.h"
#include "tools/archive/packer/TableWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace packer {

// Effort of the match search and parse, 1 (fastest) to 5 (smallest).
struct LevelSettings {
    int chainDepth;           // earlier positions tried per search
    std::uint32_t niceLength; // a match this long is taken at once
    bool lazy;                // look one byte ahead for a better match
    std::uint32_t goodLength; // with a match this long, the look-ahead tries a quarter as many
};
LevelSettings levelSettings(int level);

// Everything the decoder carries from the end of one entry into a continuing entry.
struct StreamState {
    std::vector<std::uint8_t> history; // the last bytes produced, at most the window's size
    std::array<std::uint32_t, 4> ring{};
    std::uint32_t ringCounter = 0;
    std::uint32_t lastDistance = 0;
    std::uint32_t lastLength = 0;
    std::array<ChannelPredictor, kMaxChannels> predictors{};
    std::int32_t channelDelta = 0;
    int currentChannel = 0;
    TableMode mode;
    TableLengths lengths{}; // the tables in use, also the decoder's previous lengths
};

// How one entry was coded (for tests and benchmarks).
struct EncodeStats {
    std::uint64_t lzBytes = 0;    // bytes coded in LZ blocks
    std::uint64_t audioBytes = 0; // bytes coded in audio blocks
    int tableSets = 0;            // table sets written
};

class StreamEncoder {
public:
    explicit StreamEncoder(int level);

    // The packed stream of one entry. `continuing`: the entry continues the stream of the
    // entry last committed (a solid archive); otherwise it starts afresh, as the decoder does.
    // `forCipher`: the stream will be padded to whole cipher blocks, so it ends with a code
    // the decoder may read past the end without taking it for a table change.
    // `allowAudio` false keeps every block in LZ mode.
    std::vector<std::uint8_t> encode(const std::uint8_t* data, std::size_t size, bool continuing,
                                     bool forCipher, bool allowAudio = true);

    // Makes the state after the last `encode` the one the next continuing entry starts from
    // (an entry that ends up stored is not committed: the decoder never sees it).
    void commit() { state_ = pending_; }

    const EncodeStats& lastStats() const { return stats_; }

    // Told the input bytes of the entry coded so far, after each block.
    void setProgress(std::function<void(std::size_t)> progress) { progress_ = std::move(progress); }

private:
    LevelSettings settings_;
    StreamState state_;
    StreamState pending_;
    EncodeStats stats_;
    std::function<void(std::size_t)> progress_;
};

} // namespace packer
