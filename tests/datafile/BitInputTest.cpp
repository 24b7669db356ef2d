// The bit input: most significant bit first, zeros past the end with the overrun recorded,
// and the refill that keeps the buffer's last 32 bytes.
#include "datafile/BitInput.h"

#include "TestArchive.h"

#include <gtest/gtest.h>

namespace {

using testing_archive::Bytes;
using testing_archive::MemorySource;

// Feeds BitInput from in-memory sources and checks both the bits it returns and where its cursor
// ends up. start loads the buffer, peek shows the next 16 bits without consuming them, and extra
// and skip move the cursor, which is a byte position plus a bit offset. Later cases take the
// cursor to the end of the data, through refill and beyond the buffer.
TEST(BitInput, ReadsMostSignificantBitFirst) {
    MemorySource source(Bytes{0xA5, 0x3C, 0xF0, 0x0F});
    BitInput in;
    in.start(source);
    EXPECT_EQ(in.peek(), 0xA53Cu);
    EXPECT_EQ(in.extra(1), 1u);
    EXPECT_EQ(in.extra(3), 0x2u);
    EXPECT_EQ(in.peek(), 0x53CFu);
    in.skip(4);
    EXPECT_EQ(in.position(), 1u);
    EXPECT_EQ(in.bitOffset(), 0u);
    EXPECT_EQ(in.extra(16), 0x3CF0u);
    EXPECT_EQ(in.extra(5), 0x01u);
    EXPECT_FALSE(in.overrun());
}

TEST(BitInput, PastTheEndReadsZerosAndRecordsTheOverrun) {
    MemorySource source(Bytes{0xFF});
    BitInput in;
    in.start(source);
    EXPECT_EQ(in.peek(), 0xFF00u);
    in.skip(8);
    EXPECT_FALSE(in.overrun()); // exactly at the end
    in.skip(1);
    EXPECT_TRUE(in.overrun());
    EXPECT_EQ(in.peek(), 0u);
}

TEST(BitInput, RefillKeepsTheTailAndReadsOn) {
    Bytes data(BitInput::kBufferSize + 100);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    MemorySource source(data);
    BitInput in;
    in.start(source);
    EXPECT_EQ(in.inputEnd(), BitInput::kBufferSize);
    while (in.position() <= 8162) {
        in.skip(8);
    }
    // The loop moves one byte at a time and leaves at 8163, so after the refill the position is
    // 8163 & 31 = 3 and the byte there must still be data[8163].
    const std::uint32_t at = in.position();
    in.refill(source);
    EXPECT_EQ(in.position(), at & 31u);
    EXPECT_EQ(in.inputEnd(), 100u + 32u);
    EXPECT_EQ(in.extra(8), data[at]);
    // A refill that reads nothing: the input ends where the reading stands.
    while (in.position() < 100 + 32) {
        in.skip(8);
    }
    EXPECT_FALSE(in.overrun());
    while (in.position() <= 8162) {
        in.skip(8);
    }
    in.refill(source);
    EXPECT_EQ(in.inputEnd(), in.position());
    // The end now equals the position, which alone is no overrun; the one that happened before the
    // refill must still be reported.
    EXPECT_TRUE(in.overrun());
    EXPECT_EQ(in.peek(), 0u);
}

TEST(BitInput, ADriftingReaderStaysInItsBuffer) {
    MemorySource source(Bytes(BitInput::kBufferSize, 0xFF));
    BitInput in;
    in.start(source);
    // 5000 skips of 16 bits ask for 10000 bytes, yet the position must stop at kBufferSize.
    for (int i = 0; i < 5000; ++i) {
        in.skip(16);
    }
    EXPECT_EQ(in.position(), BitInput::kBufferSize);
    EXPECT_TRUE(in.overrun());
    EXPECT_EQ(in.peek(), 0u);
}

} // namespace
