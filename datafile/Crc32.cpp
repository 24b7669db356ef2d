// CRC-32 with sixteen tables (slicing by sixteen): the same register as the byte-at-a-time
// rule, sixteen input bytes per step. On x86-64 processors with carry-less multiplication,
// long runs are folded 64 bytes at a time instead (the method of Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction", bit-reflected form).
#include "datafile/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DATAFILE_CRC32_FOLDING 1
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr SliceTables makeTables() {
    SliceTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int step = 0; step < 8; ++step) {
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        tables[0][i] = c;
    }
    // tables[k][i]: the register after byte i followed by k zero bytes.
    for (int k = 1; k < kSlices; ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t prev = tables[k - 1][i];
            tables[k][i] = (prev >> 8) ^ tables[0][prev & 0xFFu];
        }
    }
    return tables;
}

constexpr SliceTables kTables = makeTables();

std::uint32_t loadLittleEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

#ifdef DATAFILE_CRC32_FOLDING

// Folding constants for the reflected polynomial 0xEDB88320: x^(4*128+32) and x^(4*128-32)
// mod P (fold by four blocks), x^(128+32) and x^(128-32) mod P (fold by one block), x^64 mod P,
// and P itself with the Barrett constant floor(x^64 / P), all bit-reflected.
constexpr std::uint64_t kFold4[2] = {0x0154442BD4, 0x01C6E41596};
constexpr std::uint64_t kFold1[2] = {0x01751997D0, 0x00CCAA009E};
constexpr std::uint64_t kFold64 = 0x0163CD6124;
constexpr std::uint64_t kBarrett[2] = {0x01DB710641, 0x01F7011641};

constexpr std::size_t kFoldBlock = 64; // bytes folded per step of the main loop
constexpr std::size_t kFoldMinimum = 2 * kFoldBlock;

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the two halves of k, added to the next block.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The register after `count` bytes (a multiple of 16, at least 64).
__attribute__((target("pclmul,sse4.1"))) std::uint32_t
foldRegister(std::uint32_t crc, const unsigned char* p, std::size_t count) {
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += kFoldBlock;
    count -= kFoldBlock;

    __m128i k =
        _mm_set_epi64x(static_cast<long long>(kFold4[1]), static_cast<long long>(kFold4[0]));
    while (count >= kFoldBlock) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
        p += kFoldBlock;
        count -= kFoldBlock;
    }

    k = _mm_set_epi64x(static_cast<long long>(kFold1[1]), static_cast<long long>(kFold1[0]));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    while (count >= 16) {
        x1 = fold(x1, k, load(p));
        p += 16;
        count -= 16;
    }

    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k64, 0x00), x2);
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kBarrett[1]), static_cast<long long>(kBarrett[0]));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool canFold() {
    static const bool supported =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

} // namespace

const std::uint32_t* crc32Table() {
    return kTables[0].data();
}

std::uint32_t crc32Update(std::uint32_t crc, const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
#ifdef DATAFILE_CRC32_FOLDING
    if (count >= kFoldMinimum && canFold()) {
        const std::size_t folded = count & ~static_cast<std::size_t>(15);
        crc = foldRegister(crc, p, folded);
        p += folded;
        count -= folded;
    }
#endif
    while (count >= 16) {
        const std::uint32_t w0 = loadLittleEndian32(p) ^ crc;
        const std::uint32_t w1 = loadLittleEndian32(p + 4);
        const std::uint32_t w2 = loadLittleEndian32(p + 8);
        const std::uint32_t w3 = loadLittleEndian32(p + 12);
        crc = kTables[15][w0 & 0xFFu] ^ kTables[14][(w0 >> 8) & 0xFFu] ^
              kTables[13][(w0 >> 16) & 0xFFu] ^ kTables[12][w0 >> 24] ^ kTables[11][w1 & 0xFFu] ^
              kTables[10][(w1 >> 8) & 0xFFu] ^ kTables[9][(w1 >> 16) & 0xFFu] ^
              kTables[8][w1 >> 24] ^ kTables[7][w2 & 0xFFu] ^ kTables[6][(w2 >> 8) & 0xFFu] ^
              kTables[5][(w2 >> 16) & 0xFFu] ^ kTables[4][w2 >> 24] ^ kTables[3][w3 & 0xFFu] ^
              kTables[2][(w3 >> 8) & 0xFFu] ^ kTables[1][(w3 >> 16) & 0xFFu] ^ kTables[0][w3 >> 24];
        p += 16;
        count -= 16;
    }
    while (count-- > 0) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFFu];
    }
    return crc;
}
