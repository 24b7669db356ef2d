// Huffman decoding tables: canonical codes, over-subscribed and incomplete sets built as
// their limits say, long codes through the slow path, and rebuilds that keep nothing of the last
// set.
#include "datafile/DecodeTable.h"

#include "TestArchive.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using testing_archive::MemorySource;
using testing_archive::Stream;

struct Decoded {
    std::uint32_t symbol;
    std::uint32_t bits;
};

// Symbols decoded one after another from `stream`, with the bits each consumed.
std::vector<Decoded> decodeAll(const DecodeTable& table, const Stream& stream, int count) {
    MemorySource source(stream.bytes());
    BitInput in;
    in.start(source);
    std::vector<Decoded> out;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t before = in.position() * 8 + in.bitOffset();
        const std::uint32_t s = decodeSymbol(in, table);
        out.push_back({s, in.position() * 8 + in.bitOffset() - before});
    }
    return out;
}

TEST(DecodeTable, EverySetIsBuilt) {
    struct Case {
        std::vector<std::uint8_t> lengths;
        const char* what;
    };
    const std::vector<Case> cases = {
        {{1, 1, 1}, "three codes of one bit"},
        {{1, 2, 2, 2}, "one bit too many at length 2"},
        {{1, 1}, "complete"},
        {{1, 2, 3, 3}, "complete, mixed lengths"},
        {{1}, "a single code"},
        {{0, 0, 0}, "no codes at all"},
        {{15, 15, 3}, "incomplete with long codes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeTable t;
        EXPECT_TRUE(t.build(c.lengths.data(), static_cast<std::uint32_t>(c.lengths.size())));
        EXPECT_EQ(t.symbolCount, c.lengths.size());
    }
}

TEST(DecodeTable, OverSubscribedSetsDecodeAsTheirLimitsSay) {
    // Limits past 0xFFFF are held at 0xFFFF: the codes that fit decode canonically, the
    // symbols beyond them are never reached, and every code stays inside the table.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> lengths;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> codes; // value, bits
        std::vector<Decoded> expected;
    };
    const std::vector<Case> cases = {
        {"three codes of one bit", {1, 1, 1}, {{0, 1}, {1, 1}, {1, 1}}, {{0, 1}, {1, 1}, {1, 1}}},
        {"one bit too many at length 2",
         {1, 2, 2, 2},
         {{0, 1}, {2, 2}, {3, 2}},
         {{0, 1}, {1, 2}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeTable t;
        ASSERT_TRUE(t.build(c.lengths.data(), static_cast<std::uint32_t>(c.lengths.size())));
        Stream stream;
        for (const auto& [value, bits] : c.codes) {
            stream.put(value, static_cast<int>(bits));
        }
        const std::vector<Decoded> got = decodeAll(t, stream, static_cast<int>(c.expected.size()));
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].symbol, c.expected[i].symbol) << i;
            EXPECT_EQ(got[i].bits, c.expected[i].bits) << i;
        }
    }
}

TEST(DecodeTable, DecodesCanonicalCodes) {
    // Lengths 2,1,3,3: symbol 1 = 0, symbol 0 = 10, symbol 2 = 110, symbol 3 = 111.
    const std::uint8_t lengths[] = {2, 1, 3, 3};
    DecodeTable t;
    ASSERT_TRUE(t.build(lengths, 4));
    Stream s;
    s.put(0b111, 3).put(0b0, 1).put(0b10, 2).put(0b110, 3).put(0b0, 1);
    const auto got = decodeAll(t, s, 5);
    const Decoded expected[] = {{3, 3}, {1, 1}, {0, 2}, {2, 3}, {1, 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].symbol, expected[i].symbol) << i;
        EXPECT_EQ(got[i].bits, expected[i].bits) << i;
    }
}

TEST(DecodeTable, LongCodesTakeTheSlowPath) {
    // Lengths 1..12 and 12 again: symbol k is k ones and a zero (symbol 11: eleven ones and a
    // zero), symbol 12 is twelve ones.
    std::vector<std::uint8_t> lengths;
    for (std::uint8_t l = 1; l <= 12; ++l) {
        lengths.push_back(l);
    }
    lengths.push_back(12);
    DecodeTable t;
    ASSERT_TRUE(t.build(lengths.data(), static_cast<std::uint32_t>(lengths.size())));
    Stream s;
    s.put(0xFFF, 12).put(0xFFE, 12).put(0x7FE, 11).put(0, 1);
    const auto got = decodeAll(t, s, 4);
    EXPECT_EQ(got[0].symbol, 12u);
    EXPECT_EQ(got[0].bits, 12u);
    EXPECT_EQ(got[1].symbol, 11u);
    EXPECT_EQ(got[1].bits, 12u);
    EXPECT_EQ(got[2].symbol, 10u);
    EXPECT_EQ(got[2].bits, 11u);
    EXPECT_EQ(got[3].symbol, 0u);
    EXPECT_EQ(got[3].bits, 1u);
}

TEST(DecodeTable, CodesOutsideTheSetStayInsideTheTable) {
    // One code: '0' is symbol 5. A '1' lands on an unassigned slot (symbol 0) or, far enough
    // out, beyond the symbol count, where the first slot (symbol 5) answers.
    std::uint8_t lengths[8] = {};
    lengths[5] = 1;
    DecodeTable t;
    ASSERT_TRUE(t.build(lengths, 8));
    Stream s;
    s.put(0, 1).put(0x4000, 15).put(0xFFFF, 16);
    const auto got = decodeAll(t, s, 3);
    EXPECT_EQ(got[0].symbol, 5u);
    EXPECT_EQ(got[0].bits, 1u);
    EXPECT_EQ(got[1].symbol, 0u);
    EXPECT_EQ(got[1].bits, 15u);
    EXPECT_EQ(got[2].symbol, 5u);
    EXPECT_EQ(got[2].bits, 15u);
}

TEST(DecodeTable, RebuildKeepsNothingOfTheLastSet) {
    std::vector<std::uint8_t> many(298, 9);
    DecodeTable t;
    ASSERT_TRUE(t.build(many.data(), 298));
    const std::uint8_t one[3] = {0, 0, 1};
    ASSERT_TRUE(t.build(one, 3));
    // '1' and zeros: the unassigned slot 1, which the 298-symbol set had filled with symbol 1.
    Stream s;
    s.put(0, 1).put(1, 1);
    const auto got = decodeAll(t, s, 2);
    EXPECT_EQ(got[0].symbol, 2u);
    EXPECT_EQ(got[1].symbol, 0u);
}

// The decoding steps written out plainly, for comparing with the table's quick path.
std::uint32_t referenceDecode(const DecodeTable& t, std::uint32_t peek, std::uint32_t& bits) {
    const std::uint32_t v = peek & 0xFFFEu;
    std::uint32_t l = 1;
    while (l < 15 && v >= t.limit[l]) {
        ++l;
    }
    bits = l;
    std::uint32_t i = t.first[l] + ((v - t.limit[l - 1]) >> (16 - l));
    return t.symbols[i >= t.symbolCount ? 0 : i];
}

TEST(DecodeTable, QuickPathAgreesWithTheStepsForEveryInput) {
    // Every 16-bit input in one stream; after each symbol the rest of its 16 bits is skipped.
    testing_archive::Bytes all;
    for (std::uint32_t v = 0; v < 0x10000; ++v) {
        all.push_back(static_cast<std::uint8_t>(v >> 8));
        all.push_back(static_cast<std::uint8_t>(v));
    }
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        // A random set, most often over-subscribed.
        std::vector<std::uint8_t> lengths(1 + random() % 298);
        for (auto& l : lengths) {
            l = static_cast<std::uint8_t>(random() % 16);
        }
        DecodeTable t;
        ASSERT_TRUE(t.build(lengths.data(), static_cast<std::uint32_t>(lengths.size())));
        MemorySource source(all);
        BitInput in;
        in.start(source);
        for (std::uint32_t v = 0; v < 0x10000; ++v) {
            if (in.position() > 8162) {
                in.refill(source);
            }
            ASSERT_EQ(in.peek(), v);
            std::uint32_t bits = 0;
            const std::uint32_t expected = referenceDecode(t, v, bits);
            const std::uint32_t before = in.position() * 8 + in.bitOffset();
            ASSERT_EQ(decodeSymbol(in, t), expected) << "round " << round << " v " << v;
            const std::uint32_t used = in.position() * 8 + in.bitOffset() - before;
            ASSERT_EQ(used, bits);
            in.skip(16 - used);
        }
    }
}

} // namespace
