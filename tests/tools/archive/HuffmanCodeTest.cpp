// Code lengths from counts stay within 15 bits and form codes the archive reader's decoding
// table reads back symbol for symbol.
#include "tools/archive/packer/HuffmanCode.h"
#include "tools/archive/packer/BitWriter.h"

#include "datafile/BitInput.h"
#include "datafile/DecodeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

// Hands out the bytes in order, at most count per call. Near the end it gives fewer than asked,
// and after that 0.
class MemorySource : public PackedSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint32_t readPackedData(std::uint8_t* destination, std::uint32_t count) override {
        // at_ grows by no more than what is left, so it never passes the size and this subtraction
        // cannot wrap around.
        const std::size_t n = std::min<std::size_t>(count, bytes_.size() - at_);
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (n > 0) {
            std::memcpy(destination, bytes_.data() + at_, n);
        }
        at_ += n;
        return static_cast<std::uint32_t>(n);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// A sum of 1 means that the codes use up all bit patterns: lengths 1, 2 and 2 give 0.5 + 0.25 +
// 0.25. Above 1 no prefix code exists, and below 1 some patterns stay unused. Length 0 marks an
// unused symbol and adds nothing.
double kraftSum(const std::vector<std::uint8_t>& lengths) {
    double sum = 0;
    for (std::uint8_t l : lengths) {
        if (l != 0) {
            sum += 1.0 / static_cast<double>(1u << l);
        }
    }
    return sum;
}

TEST(HuffmanCode, LengthsStayWithinTheLimitAndFormCompleteCodes) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> counts;
    };
    // Fibonacci counts make the deepest Huffman tree, since each merge adds one more level. The 40
    // counts add up to 267914295, which still fits in 32 bits.
    std::vector<std::uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (std::size_t i = 2; i < fibonacci.size(); ++i) {
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    }
    std::vector<std::uint32_t> wide(298, 0);
    std::mt19937 rng(3);
    for (std::uint32_t& c : wide) {
        c = rng() % 3 == 0 ? 0 : 1u + rng() % 100000;
    }
    const Case cases[] = {
        {"fibonacci counts (a 39-deep tree unlimited)", fibonacci},
        {"298 symbols, some unused", wide},
        {"two symbols", {0, 5, 0, 1}},
        {"equal counts", std::vector<std::uint32_t>(19, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lengths =
            packer::buildCodeLengths(c.counts.data(), static_cast<int>(c.counts.size()), 15);
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_LE(lengths[s], 15);
            EXPECT_EQ(lengths[s] != 0, c.counts[s] != 0) << "symbol " << s;
        }
        EXPECT_DOUBLE_EQ(kraftSum(lengths), 1.0);
    }
}

// A lone symbol would sit at the root with length 0, which already means unused, so it gets one
// bit. Its Kraft sum is 0.5, which is why it is tested apart from the complete codes.
TEST(HuffmanCode, OneUsedSymbolGetsLengthOneAndNoneGetsNothing) {
    const std::uint32_t one[5] = {0, 0, 9, 0, 0};
    EXPECT_EQ(packer::buildCodeLengths(one, 5, 15), (std::vector<std::uint8_t>{0, 0, 1, 0, 0}));
    const std::uint32_t none[3] = {};
    EXPECT_EQ(packer::buildCodeLengths(none, 3, 15), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(HuffmanCode, TablesOfUpTo512SymbolsAreBuilt) {
    // There is one count more than the limit, so the refused call still points at 513 real values.
    // The 512 equal counts make a full tree of 9 levels, since 2^9 = 512.
    std::vector<std::uint32_t> counts(513, 1);
    const auto lengths = packer::buildCodeLengths(counts.data(), 512, 15);
    EXPECT_EQ(lengths.size(), 512u);
    EXPECT_TRUE(std::all_of(lengths.begin(), lengths.end(), [](std::uint8_t l) { return l == 9; }));
    try {
        packer::buildCodeLengths(counts.data(), 513, 15);
        // Reached when nothing was thrown. The error is a std::string, not a std::exception, so
        // the handler has to name that type.
        ADD_FAILURE() << "513 symbols accepted";
    } catch (const std::string& e) {
        EXPECT_EQ(e, "code table with more than 512 symbols");
    }
}

TEST(HuffmanCode, CanonicalCodesDecodeThroughTheReadersTable) {
    std::vector<std::uint32_t> counts(298);
    std::mt19937 rng(11);
    for (std::size_t s = 0; s < counts.size(); ++s) {
        // Dividing by 1 + s makes low symbols far more frequent than high ones, which spreads the
        // code lengths. The added 1 keeps used symbols above zero.
        counts[s] = s % 7 == 3 ? 0 : 1u + (rng() % 1000) * (rng() % 1000) / (1 + s);
    }
    const auto lengths = packer::buildCodeLengths(counts.data(), 298, 15);
    const auto codes = packer::canonicalCodes(lengths.data(), 298);
    std::vector<std::uint32_t> message;
    for (int i = 0; i < 5000; ++i) {
        std::uint32_t s = rng() % 298;
        // Symbols without a code are passed over, wrapping at the end: 297 % 7 is 3, so symbol 297
        // is unused and becomes 0. Symbols are drawn evenly, not by their counts, so long codes
        // occur often too.
        while (lengths[s] == 0) {
            s = (s + 1) % 298;
        }
        message.push_back(s);
    }
    packer::BitWriter out;
    for (std::uint32_t s : message) {
        out.put(codes[s], lengths[s]);
    }
    MemorySource source(out.finish());
    DecodeTable table;
    // The table gets the lengths but not the codes, so the message reads back only if the reader
    // and canonicalCodes assign codes in the same way.
    ASSERT_TRUE(table.build(lengths.data(), 298));
    BitInput in;
    in.start(source);
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (in.position() > 8162) {
            in.refill(source);
        }
        // Stops at the first wrong symbol, because later ones would be read from the wrong bit
        // position.
        ASSERT_EQ(decodeSymbol(in, table), message[i]) << "symbol " << i;
    }
}

TEST(BitWriter, WritesMostSignificantBitFirst) {
    packer::BitWriter out;
    // 101 followed by the 13 bits 1111100001111 gives 10111111 00001111, or BF 0F. The last 1
    // starts a third byte that finish fills with zeros, giving 80.
    out.put(0b101, 3);
    out.put(0x1F0F, 13);
    out.put(1, 1);
    EXPECT_EQ(out.bitCount(), 17u);
    EXPECT_EQ(out.finish(), (std::vector<std::uint8_t>{0xBF, 0x0F, 0x80}));
}

} // namespace
