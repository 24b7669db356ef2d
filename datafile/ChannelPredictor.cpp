// One step of the audio predictor.
#include "datafile/ChannelPredictor.h"

namespace {

constexpr std::uint32_t kAdaptPeriod = 32; // bytes of a channel between weight adjustments
constexpr std::int32_t kWeightMin = -16;   // a weight below this is not lowered further
constexpr std::int32_t kWeightMax = 16;    // a weight at or above this is not raised further

std::uint32_t magnitude(std::int32_t x) {
    return static_cast<std::uint32_t>(x < 0 ? -x : x);
}

} // namespace

std::uint8_t predictAudio(ChannelPredictor& v, std::int32_t& channelDelta, std::uint32_t s) {
    v.byteCount += 1;
    // Oldest first, so each difference is read before it is overwritten; D2 likewise needs the old
    // D1 and becomes the change between the last two differences.
    v.D4 = v.D3;
    v.D3 = v.D2;
    v.D2 = v.lastDelta - v.D1;
    v.D1 = v.lastDelta;

    // Weights count in eighths: lastValue 100, K1 4 and D1 6, all else zero, give 824, and the
    // shift makes that 103.
    const std::int32_t sum = 8 * v.lastValue + v.K1 * v.D1 + v.K2 * v.D2 + v.K3 * v.D3 +
                             v.K4 * v.D4 + v.K5 * channelDelta;
    const std::int32_t prediction = (sum >> 3) & 0xFF;
    // The coded error is subtracted modulo 256: from 103, s = 255 gives -152, whose low byte is
    // 104.
    const std::int32_t value = prediction - static_cast<std::int32_t>(s & 0xFFu);

    // Scaled by 8 to match the sum, where lowering K1 by one takes off exactly D1; hence e - D1 is
    // the error that weight would have left.
    const std::int32_t e = static_cast<std::int32_t>(static_cast<std::int8_t>(s & 0xFFu)) * 8;
    v.errors[0] += magnitude(e);
    v.errors[1] += magnitude(e - v.D1);
    v.errors[2] += magnitude(e + v.D1);
    v.errors[3] += magnitude(e - v.D2);
    v.errors[4] += magnitude(e + v.D2);
    v.errors[5] += magnitude(e - v.D3);
    v.errors[6] += magnitude(e + v.D3);
    v.errors[7] += magnitude(e - v.D4);
    v.errors[8] += magnitude(e + v.D4);
    v.errors[9] += magnitude(e - channelDelta);
    v.errors[10] += magnitude(e + channelDelta);

    // Must run before lastValue is replaced; the difference wraps to -128..127.
    v.lastDelta = static_cast<std::int8_t>(static_cast<std::uint8_t>((value - v.lastValue) & 0xFF));
    channelDelta = v.lastDelta;
    v.lastValue = value;

    if (v.byteCount % kAdaptPeriod == 0) {
        int best = 0;
        // Strict comparison lets the lower index win ties, so leaving the weights alone beats an
        // equal change.
        for (int i = 1; i < 11; ++i) {
            if (v.errors[i] < v.errors[best]) {
                best = i;
            }
        }
        for (std::uint32_t& error : v.errors) {
            error = 0;
        }
        std::int32_t* const weights[5] = {&v.K1, &v.K2, &v.K3, &v.K4, &v.K5};
        if (best > 0) {
            // Odd indexes lower a weight and even ones raise it: 7 lowers K4, 10 raises K5.
            std::int32_t& k = *weights[(best - 1) / 2];
            if (best % 2 == 1) {
                if (k >= kWeightMin) {
                    --k;
                }
            } else if (k < kWeightMax) {
                ++k;
            }
        }
    }
    return static_cast<std::uint8_t>(value & 0xFF);
}
