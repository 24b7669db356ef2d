// The picture scaler: per frame, each source row the output needs is scaled to the fitted width
// once (a row is used by one to three output rows when enlarging), then every output row is a
// blend of two such rows. Both steps round to 8 bits, which keeps the arithmetic in 16-bit lanes
// (SSE2 where built, the same arithmetic in plain code elsewhere: both give the same pixels).
#include "platform/d3d9/internal/PictureScaler.h"

#include "platform/d3d9/internal/Simd.h"

#if GRUMBLEFERN_D3D9_USE_SSE2
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace platform::d3d9 {

namespace {

constexpr unsigned kWeightOne = 256;
constexpr unsigned kWeightRound = kWeightOne / 2;
constexpr unsigned kWeightShift = 8;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr int kChannels = 4;

// One channel of two pixels, the second weighted `weight` 256ths.
std::uint32_t blendChannel(std::uint32_t first, std::uint32_t second, unsigned weight, int shift) {
    const unsigned a = (first >> shift) & 0xFFu;
    const unsigned b = (second >> shift) & 0xFFu;
    return ((a * (kWeightOne - weight) + b * weight + kWeightRound) >> kWeightShift) << shift;
}

std::uint32_t blendPixel(std::uint32_t first, std::uint32_t second, unsigned weight) {
    std::uint32_t pixel = 0;
    for (int channel = 0; channel < kChannels; ++channel) {
        pixel |= blendChannel(first, second, weight, channel * 8);
    }
    return pixel;
}

#if GRUMBLEFERN_D3D9_USE_SSE2
// Two neighbouring pixels' four channels each, widened to 16 bits: first pixel in the low half.
__m128i widenPair(const std::uint32_t* pair) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair)),
                             _mm_setzero_si128());
}

// Four pixels of `first` and `second` blended, `weights` holding 256 - weight in its low four
// lanes and weight in its high four.
__m128i blendFour(__m128i first, __m128i second, __m128i inverse, __m128i weight) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(static_cast<short>(kWeightRound));
    const __m128i low =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(first, zero), inverse),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(second, zero), weight)),
                      round);
    const __m128i high =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(first, zero), inverse),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(second, zero), weight)),
                      round);
    return _mm_packus_epi16(_mm_srli_epi16(low, kWeightShift), _mm_srli_epi16(high, kWeightShift));
}
#endif

#if GRUMBLEFERN_D3D9_USE_SSE2
// Whether `pixel` starts a 16-byte block, where the vector stores below may write.
bool aligned(const std::uint32_t* pixel) {
    return (reinterpret_cast<std::uintptr_t>(pixel) & (sizeof(__m128i) - 1)) == 0;
}
#endif

// The output is written once and read by the display, not by us: the vector stores bypass the
// cache, which spares reading every output line before overwriting it.
void fillBlack(std::uint32_t* output, int width) {
    int x = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    for (; x < width && !aligned(output + x); ++x) {
        output[x] = kBlack;
    }
    const __m128i black = _mm_set1_epi32(static_cast<int>(kBlack));
    for (; x + 4 <= width; x += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(output + x), black);
    }
#endif
    for (; x < width; ++x) {
        output[x] = kBlack;
    }
}

// Rows of plain code, or of SSE2 where built.
void blendRowsBaseline(const std::uint32_t* first, const std::uint32_t* second, unsigned weight,
                       std::uint32_t* output, int width) {
    int x = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    for (; x < width && !aligned(output + x); ++x) {
        output[x] = blendPixel(first[x], second[x], weight);
    }
    const __m128i inverse = _mm_set1_epi16(static_cast<short>(kWeightOne - weight));
    const __m128i weights = _mm_set1_epi16(static_cast<short>(weight));
    for (; x + 4 <= width; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
        if (weight == 0) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(output + x), a);
            continue;
        }
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + x));
        _mm_stream_si128(reinterpret_cast<__m128i*>(output + x), blendFour(a, b, inverse, weights));
    }
#endif
    for (; x < width; ++x) {
        output[x] = blendPixel(first[x], second[x], weight);
    }
}

#if GRUMBLEFERN_D3D9_USE_SSE2 && defined(__GNUC__)
#define GRUMBLEFERN_SCALER_AVX2 1
// The same blend eight pixels at a time, for processors with AVX2 (chosen at run time).
__attribute__((target("avx2"))) void blendRowsAvx2(const std::uint32_t* first,
                                                   const std::uint32_t* second, unsigned weight,
                                                   std::uint32_t* output, int width) {
    int x = 0;
    for (; x < width && (reinterpret_cast<std::uintptr_t>(output + x) & 31) != 0; ++x) {
        output[x] = blendPixel(first[x], second[x], weight);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi16(static_cast<short>(kWeightRound));
    const __m256i inverse = _mm256_set1_epi16(static_cast<short>(kWeightOne - weight));
    const __m256i weights = _mm256_set1_epi16(static_cast<short>(weight));
    for (; x + 8 <= width; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + x));
        // Unpacking and packing work within each 128-bit lane, so the pixels keep their order.
        const __m256i low = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), inverse),
                             _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), weights)),
            round);
        const __m256i high = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), inverse),
                             _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), weights)),
            round);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(output + x),
                            _mm256_packus_epi16(_mm256_srli_epi16(low, kWeightShift),
                                                _mm256_srli_epi16(high, kWeightShift)));
    }
    for (; x < width; ++x) {
        output[x] = blendPixel(first[x], second[x], weight);
    }
}
#endif

// Makes the bypassing stores visible before the display reads the output.
void finishOutput() {
#if GRUMBLEFERN_D3D9_USE_SSE2
    _mm_sfence();
#endif
}

} // namespace

PictureScaler::BlendRows PictureScaler::chooseBlendRows(Code code) {
#ifdef GRUMBLEFERN_SCALER_AVX2
    if (code == Code::fastest && __builtin_cpu_supports("avx2")) {
        return blendRowsAvx2;
    }
#endif
    (void)code;
    return blendRowsBaseline;
}

PictureScaler::PictureScaler(unsigned pictureWidth, unsigned pictureHeight, Code code)
    : pictureWidth_(std::max(pictureWidth, 1u)), pictureHeight_(std::max(pictureHeight, 1u)),
      blendRows_(chooseBlendRows(code)) {}

std::vector<PictureScaler::Tap> PictureScaler::tapsFor(unsigned sourceSize, int outputSize) {
    std::vector<Tap> taps(static_cast<std::size_t>(outputSize));
    const long long size = outputSize;
    for (long long i = 0; i < size; ++i) {
        // The centre of output pixel i, (i + 1/2) * source / output - 1/2, in 256ths, rounded.
        const long long twice = (2 * i + 1) * static_cast<long long>(sourceSize) - size;
        Tap& tap = taps[static_cast<std::size_t>(i)];
        if (twice <= 0) {
            tap = {0, std::min(1u, sourceSize - 1), 0};
            continue;
        }
        const long long position = (twice * kWeightOne + size) / (2 * size);
        const auto first = static_cast<unsigned>(position >> kWeightShift);
        if (sourceSize == 1) {
            tap = {0, 0, 0};
        } else if (first + 1 >= sourceSize) {
            // The last texel alone, taken as the second of the last pair, so that every tap
            // reads two neighbours.
            tap = {sourceSize - 2, sourceSize - 1, kWeightOne};
        } else {
            tap = {first, first + 1, static_cast<unsigned>(position) & (kWeightOne - 1)};
        }
    }
    return taps;
}

void PictureScaler::prepare(int outputWidth, int outputHeight) {
    if (outputWidth == outputWidth_ && outputHeight == outputHeight_) {
        return;
    }
    outputWidth_ = outputWidth;
    outputHeight_ = outputHeight;
    fit_ = fitPicture(pictureWidth_, pictureHeight_, outputWidth, outputHeight);
    columns_ = tapsFor(pictureWidth_, fit_.width);
    rows_ = tapsFor(pictureHeight_, fit_.height);
    columnWeights_.clear();
    for (const Tap& column : columns_) {
        columnWeights_.insert(columnWeights_.end(), kChannels,
                              static_cast<std::uint16_t>(kWeightOne - column.weight));
        columnWeights_.insert(columnWeights_.end(), kChannels,
                              static_cast<std::uint16_t>(column.weight));
    }
    for (auto& row : scaledRows_) {
        row.assign(static_cast<std::size_t>(fit_.width), 0);
    }
}

void PictureScaler::scaleRow(const std::uint32_t* sourceRow, std::uint32_t* scaledRow) const {
    const auto width = static_cast<std::size_t>(fit_.width);
    std::size_t x = 0;
#if GRUMBLEFERN_D3D9_USE_SSE2
    const __m128i round = _mm_set1_epi16(static_cast<short>(kWeightRound));
    const auto* weights = reinterpret_cast<const __m128i*>(columnWeights_.data());
    // Taps read two neighbouring texels at once, which a picture one texel wide does not have.
    for (; pictureWidth_ > 1 && x + 2 <= width; x += 2) {
        const Tap& left = columns_[x];
        const Tap& right = columns_[x + 1];
        // Each product holds the first texel's weighted channels in its low half and the
        // second's in its high half; the two halves summed give the pixel.
        const __m128i leftProduct =
            _mm_mullo_epi16(widenPair(sourceRow + left.first), _mm_loadu_si128(weights + x));
        const __m128i rightProduct =
            _mm_mullo_epi16(widenPair(sourceRow + right.first), _mm_loadu_si128(weights + x + 1));
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(leftProduct, rightProduct),
                                          _mm_unpackhi_epi64(leftProduct, rightProduct));
        const __m128i pixels =
            _mm_srli_epi16(_mm_add_epi16(sum, round), static_cast<int>(kWeightShift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(scaledRow + x),
                         _mm_packus_epi16(pixels, pixels));
    }
#endif
    for (; x < width; ++x) {
        const Tap& column = columns_[x];
        scaledRow[x] = blendPixel(sourceRow[column.first], sourceRow[column.second], column.weight);
    }
}

const std::uint32_t* PictureScaler::scaledSourceRow(const std::uint32_t* picture, unsigned row) {
    for (unsigned slot = 0; slot < 2; ++slot) {
        if (scaledRowOf_[slot] == row) {
            // The other slot holds the row before it; the next new row replaces that one.
            nextSlot_ = 1 - slot;
            return scaledRows_[slot].data();
        }
    }
    const unsigned slot = nextSlot_;
    scaleRow(picture + static_cast<std::size_t>(row) * pictureWidth_, scaledRows_[slot].data());
    scaledRowOf_[slot] = row;
    nextSlot_ = 1 - slot;
    return scaledRows_[slot].data();
}

void PictureScaler::scale(const std::uint32_t* picture, std::uint32_t* output, int outputWidth,
                          int outputHeight, int outputPitch) {
    if (outputWidth <= 0 || outputHeight <= 0) {
        return;
    }
    prepare(outputWidth, outputHeight);
    // The picture changes every frame: no scaled row of the previous one is kept.
    scaledRowOf_[0] = scaledRowOf_[1] = ~0u;
    for (int y = 0; y < outputHeight; ++y) {
        std::uint32_t* line = output + static_cast<std::ptrdiff_t>(y) * outputPitch;
        const int row = y - fit_.y;
        if (row < 0 || row >= fit_.height) {
            fillBlack(line, outputWidth);
            continue;
        }
        fillBlack(line, fit_.x);
        const Tap& tap = rows_[static_cast<std::size_t>(row)];
        // A row that takes one source row alone copies it; otherwise the first row is asked for
        // first, so that the second, when new, replaces an older one.
        const unsigned weight = tap.weight == kWeightOne ? 0 : tap.weight;
        const std::uint32_t* first =
            scaledSourceRow(picture, tap.weight == kWeightOne ? tap.second : tap.first);
        const std::uint32_t* second = weight == 0 ? first : scaledSourceRow(picture, tap.second);
        blendRows_(first, second, weight, line + fit_.x, fit_.width);
        fillBlack(line + fit_.x + fit_.width, outputWidth - fit_.x - fit_.width);
    }
    finishOutput();
}

} // namespace platform::d3d9
