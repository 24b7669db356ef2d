// CRC-32: the published check values, the table rule, and the eight-byte steps agreeing with
// the one-byte rule at every length and alignment.
#include "datafile/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks crc32Update against known results and against a plain table loop. crc32Update takes and
// returns the raw register, so this helper supplies the all-ones start and the final complement;
// the comparison test works on the register directly and needs no complement.
std::uint32_t checksum(const void* data, std::size_t size) {
    return ~crc32Update(0xFFFFFFFFu, data, size);
}

TEST(Crc32, KnownChecksums) {
    struct Case {
        const char* input;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(checksum(c.input, std::strlen(c.input)), c.expected);
    }
}

TEST(Crc32, TableFollowsTheShiftRule) {
    const std::uint32_t* table = crc32Table();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    // Index 128 has only bit 7 set: seven right shifts bring it to bit 0, and the eighth shifts it
    // out and leaves just the polynomial.
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}

TEST(Crc32, WideStepsMatchByteSteps) {
    std::vector<unsigned char> data(1200);
    std::uint32_t seed = 12345;
    for (unsigned char& b : data) {
        // The fixed seed gives the same bytes on every run. Bits 16 to 23 are taken because the
        // low bits of such a generator repeat after short cycles.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    const std::uint32_t* table = crc32Table();
    for (std::size_t offset = 0; offset < 8; ++offset) {
        // Each length up to 300 is tried, then 337, 374 and so on, which limits the cost of the
        // byte loop.
        for (std::size_t length = 0; length + offset <= data.size();
             length += length < 300 ? 1 : 37) {
            std::uint32_t expected = 0xFFFFFFFFu;
            for (std::size_t i = 0; i < length; ++i) {
                expected = (expected >> 8) ^ table[(expected ^ data[offset + i]) & 0xFFu];
            }
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
            ASSERT_EQ(crc32Update(0xFFFFFFFFu, data.data() + offset, length), expected);
        }
    }
    // Split anywhere, the register carries over.
    const std::uint32_t whole = crc32Update(0xFFFFFFFFu, data.data(), data.size());
    for (std::size_t split : {1u, 7u, 8u, 9u, 64u, 150u, 299u, 1000u, 1199u}) {
        // The register goes into the second call exactly as it came out; a complement here would
        // break the chain.
        const std::uint32_t first = crc32Update(0xFFFFFFFFu, data.data(), split);
        EXPECT_EQ(crc32Update(first, data.data() + split, data.size() - split), whole) << split;
    }
}

} // namespace
