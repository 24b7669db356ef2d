// The audio predictor of the RAR 2.0 multimedia mode: each byte of a channel is predicted from
// the channel's last value and its recent differences, with five weights that adapt every 32
// bytes toward the one that would have erred least. Standard library only.
#pragma once

#include <cstdint>

struct ChannelPredictor {
    std::int32_t K1 = 0, K2 = 0, K3 = 0, K4 = 0, K5 = 0; // weights, kept within -17..16
    std::int32_t D1 = 0, D2 = 0, D3 = 0, D4 = 0;         // recent differences
    std::int32_t lastDelta = 0;
    std::uint32_t errors[11] = {}; // error sums of each weight nudged down / up
    std::uint32_t byteCount = 0;
    std::int32_t lastValue = 0; // the last value produced, not reduced to a byte
};

// The byte for coded error `s` (0..255) on predictor `v`; `channelDelta` is shared by all
// channels and updated.
std::uint8_t predictAudio(ChannelPredictor& v, std::int32_t& channelDelta, std::uint32_t s);
