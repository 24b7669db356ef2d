// The RAR 2.0 decompressor on hand-assembled bit streams: literals and matches, the distance
// ring, short distances, table sets with and without the previous lengths, the audio mode
// with 1, 2 and 4 channels, solid continuation, and damaged streams that must end.
#include "datafile/Unpacker.h"

#include "TestArchive.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using testing_archive::Bytes;
using testing_archive::bytesOf;
using testing_archive::MemorySource;
using testing_archive::Stream;

class UnpackerTest : public testing::Test {
protected:
    // Decodes `packed` as one entry of `size` bytes; false when it was found damaged.
    bool unpack(const Bytes& packed, std::uint32_t size, Bytes& out, bool continues = false) {
        MemorySource source(packed);
        Unpacker::Entry entry;
        entry.unpackedSize = size;
        entry.continuesSolid = continues;
        out.clear();
        VectorSink sink(out);
        return unpacker.unpackEntry(window.get(), source, entry, &sink);
    }

    std::unique_ptr<std::uint8_t[]> window{new std::uint8_t[kWindowSize]};
    Unpacker unpacker;
};

TEST_F(UnpackerTest, LzCorners) {
    struct Case {
        const char* what;
        std::function<void(Stream&)> build; // after the table set
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"literals", [](Stream& s) { s.literals("hello"); }, "hello"},
        {"distance 1, length 10 repeats the last byte",
         [](Stream& s) { s.literal('a').match(7, 0, 0, 0, 0, 0); }, std::string(11, 'a')},
        {"a match before the first byte copies zeros",
         [](Stream& s) { s.match(1, 0, 0, 4, 0, 1).literal('x'); }, std::string(4, '\0') + "x"},
        {"length slot and distance extra bits",
         // Length slot 9: base 10, 1 extra bit (1) -> 10 + 3 + 1 = 14; distance slot 4: base
         // 4, 1 extra bit (1) -> 4 + 1 + 1 = 6.
         [](Stream& s) { s.literals("abcdef").match(9, 1, 1, 4, 1, 1); },
         "abcdef"
         "abcdefabcdefab"},
        {"code 256 first copies nothing and rings distance 0",
         [](Stream& s) { s.symbol(256).literal('q').symbol(257).put(0, 5); },
         std::string("q") + std::string(2, '\0')},
        {"repeat last and the distance ring",
         [](Stream& s) {
             s.literals("abcd").match(0, 0, 0, 3, 0, 0); // length 3, distance 4
             s.symbol(256);                              // again: length 3, distance 4
             s.symbol(257).put(0, 5);                    // newest ring distance (4), length 2
         },
         "abcdabcdabcd"},
        {"older ring distances",
         [](Stream& s) {
             s.literals("abcdefgh").match(0, 0, 0, 1, 0, 0); // length 3, distance 2
             s.match(0, 0, 0, 4, 1, 1);                      // length 3, distance 6
             s.symbol(258).put(0, 5);                        // one back: distance 2, length 2
         },
         "abcdefgh"
         "ghg"
         "fgh"
         "gh"},
        {"short distances",
         // 261: base 0, 2 bits (2) -> distance 3; 263: base 8, 3 bits (1) -> distance 10.
         [](Stream& s) {
             s.literals("xyz").symbol(261).put(2, 2).literals("01234").symbol(263).put(1, 3);
         },
         "xyz"
         "xy"
         "01234"
         "xy"},
        {"a table change keeping the previous lengths",
         [](Stream& s) { s.literals("ab").symbol(269).lzTables(true).literals("cd"); }, "abcd"},
        {"a table change dropping the previous lengths",
         [](Stream& s) { s.literals("ab").symbol(269).lzTables(false).literals("cd"); }, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.lzTables();
        c.build(s);
        Bytes out;
        ASSERT_TRUE(unpack(s.bytes(), static_cast<std::uint32_t>(c.expected.size()), out));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
    }
}

TEST_F(UnpackerTest, TableSetsAreCodedAgainstThePreviousLengths) {
    // A second set whose lengths are all written as "same as before": right only if the
    // decoder adds them to the first set's lengths.
    Stream s;
    s.lzTables().literal('a').symbol(269);
    s.put(0, 1).put(1, 1); // LZ mode, keep previous lengths
    for (int i = 0; i < 19; ++i) {
        s.put(5, 4);
    }
    for (int i = 0; i < 374; ++i) {
        s.put(0, 5); // difference 0
    }
    s.literal('b');
    Bytes out;
    ASSERT_TRUE(unpack(s.bytes(), 2, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "ab");

    // The same differences with bit 14 clear code all-zero lengths: nothing decodes to 'b'.
    Stream cleared;
    cleared.lzTables().literal('a').symbol(269);
    cleared.put(0, 1).put(0, 1);
    for (int i = 0; i < 19; ++i) {
        cleared.put(5, 4);
    }
    for (int i = 0; i < 374; ++i) {
        cleared.put(0, 5);
    }
    cleared.literal('b');
    ASSERT_TRUE(unpack(cleared.bytes(), 2, out));
    EXPECT_NE(std::string(out.begin(), out.end()), "ab");
}

// The bytes the audio mode should produce for these coded errors over `channels` channels.
Bytes expectedAudio(const std::vector<std::uint32_t>& errors, int channels) {
    ChannelPredictor predictors[4];
    std::int32_t channelDelta = 0;
    Bytes out;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        out.push_back(predictAudio(predictors[i % static_cast<std::size_t>(channels)], channelDelta,
                                   errors[i]));
    }
    return out;
}

TEST_F(UnpackerTest, AudioBlocksRotateThroughTheirChannels) {
    std::vector<std::uint32_t> errors;
    for (int i = 0; i < 100; ++i) {
        errors.push_back(static_cast<std::uint32_t>((i * 37 + (i / 3) * 11) & 0xFF));
    }
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        Stream s;
        s.audioTables(channels);
        for (std::uint32_t e : errors) {
            s.audio(e);
        }
        Bytes out;
        ASSERT_TRUE(unpack(s.bytes(), static_cast<std::uint32_t>(errors.size()), out));
        EXPECT_EQ(out, expectedAudio(errors, channels));
        EXPECT_EQ(unpacker.channels(), static_cast<std::uint32_t>(channels));
        if (channels == 4) {
            // Every fourth byte belongs to the same predictor: 25 bytes each.
            for (std::uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(unpacker.predictor(c).byteCount, 25u);
            }
        }
    }
    // With 2 channels the output differs from one shared predictor.
    EXPECT_NE(expectedAudio(errors, 2), expectedAudio(errors, 1));
}

TEST_F(UnpackerTest, AudioTableChangeBackToLz) {
    Stream s;
    s.audioTables(2).audio(3).audio(200).audio(256).lzTables().literals("ok");
    Bytes out;
    ASSERT_TRUE(unpack(s.bytes(), 4, out));
    Bytes expected = expectedAudio({3, 200}, 2);
    expected.push_back('o');
    expected.push_back('k');
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(unpacker.audioMode());
}

TEST_F(UnpackerTest, ContinuedSolidEntryRefersBackAndKeepsTables) {
    Stream first;
    first.lzTables().literals("hello, world");
    Bytes out;
    ASSERT_TRUE(unpack(first.bytes(), 12, out));
    ASSERT_EQ(std::string(out.begin(), out.end()), "hello, world");

    // No table set: the first entry's tables, and a match 12 back into its bytes.
    Stream second;
    second.match(2, 0, 0, 6, 3, 2); // length 5; distance slot 6: base 8, 2 bits (3) -> 12
    ASSERT_TRUE(unpack(second.bytes(), 5, out, true));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello");

    // The same stream as a fresh entry has no tables to decode with.
    EXPECT_FALSE(unpack(second.bytes(), 5, out, false) &&
                 std::string(out.begin(), out.end()) == "hello");
}

TEST_F(UnpackerTest, TablesAfterTheLastSymbolServeTheNextSolidEntry) {
    Stream first;
    first.lzTables().literals("abc").symbol(269).audioTables(1);
    Bytes out;
    ASSERT_TRUE(unpack(first.bytes(), 3, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
    EXPECT_TRUE(unpacker.audioMode());

    Stream second;
    second.audio(9).audio(0);
    ASSERT_TRUE(unpack(second.bytes(), 2, out, true));
    EXPECT_EQ(out.size(), 2u);
}

TEST_F(UnpackerTest, OverSubscribedTablesDecodeAndLeaveTheVerdictToTheCrc) {
    // A bit-length code of nineteen 1-bit codes: '0' is symbol 0, '1' symbol 1, the rest are
    // never reached. With it the main table gets three 1-bit codes ('a', 'b', 'c'): '0' is
    // 'a', '1' is 'b', and 'c' is never reached.
    Stream s;
    s.put(0, 2);
    for (int i = 0; i < 19; ++i) {
        s.put(1, 4);
    }
    for (int i = 0; i < 374; ++i) {
        s.put(i == 'a' || i == 'b' || i == 'c' ? 1 : 0, 1);
    }
    s.put(0, 1).put(1, 1).put(1, 1).put(0, 1);
    Bytes out;
    ASSERT_TRUE(unpack(s.bytes(), 4, out)) << unpacker.failure();
    EXPECT_EQ(std::string(out.begin(), out.end()), "abba");
}

TEST_F(UnpackerTest, DamagedStreamsEndTheEntry) {
    struct Case {
        const char* what;
        std::function<Bytes()> packed;
        std::uint32_t size;
        const char* reason = kUnpackDataEnded;
    };
    const std::vector<Case> cases = {
        {"a repeat code at the first length",
         [] {
             Stream s;
             s.put(0, 2);
             for (int i = 0; i < 19; ++i) {
                 s.put(5, 4);
             }
             return s.put(16, 5).put(0, 2).bytes();
         },
         10, kUnpackRepeatFirst},
        {"packed data used up while bytes are owed",
         [] { return Stream().lzTables().literals("abc").bytes(0); }, 1000},
        {"table changes and nothing else until the data ends",
         [] {
             Stream s;
             s.lzTables();
             for (int i = 0; i < 50; ++i) {
                 s.symbol(269).lzTables(true);
             }
             return s.bytes(0);
         },
         100},
        {"no packed data at all", [] { return Bytes{}; }, 5},
        {"a forged size of 4 GiB", [] { return Stream().lzTables().literal('x').bytes(); },
         0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        EXPECT_FALSE(unpack(c.packed(), c.size, out));
        EXPECT_LT(out.size(), c.size);
        EXPECT_STREQ(unpacker.failure(), c.reason);
    }
}

TEST_F(UnpackerTest, OutputNeverPassesTheUnpackedSize) {
    // Five bytes produced for an entry of three: the last flush is refused whole.
    Stream s;
    s.lzTables().literals("ab").match(0, 0, 0, 1, 0, 0);
    Bytes out;
    EXPECT_TRUE(unpack(s.bytes(), 3, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(UnpackerTest, LongEntriesWrapTheWindow) {
    // 3 MiB from a short stream: "xy" and matches of 258 bytes at distance 2.
    const std::uint32_t size = 2 + 258u * 12200;
    Stream s;
    s.lzTables().literals("xy");
    for (int i = 0; i < 12200; ++i) {
        s.match(27, 31, 5, 1, 0, 0); // length 224 + 3 + 31 = 258, distance 2
    }
    Bytes out;
    ASSERT_TRUE(unpack(s.bytes(), size, out));
    ASSERT_EQ(out.size(), size);
    for (std::uint32_t i = 0; i < size; ++i) {
        ASSERT_EQ(out[i], i % 2 ? 'y' : 'x') << i;
    }
}

} // namespace
