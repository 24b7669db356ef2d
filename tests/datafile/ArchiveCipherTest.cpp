// The RAR 2.0 cipher: the published key set-up and block vectors, both directions, and the
// password lengths that change how many blocks the set-up encrypts.
#include "datafile/ArchiveCipher.h"
#include "tests/support/Hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The cipher under test has a four-word key and a 256-byte substitution table as its state, both
// set up from a password. Encrypting or decrypting a block also changes the key, so blocks have to
// go through one state in their order, and the opposite direction needs its own copy of the
// starting state. These sixteen bytes are the start of the table before a password has altered it.
constexpr std::uint8_t kInitialTableStart[16] = {215, 19, 149, 35,  73, 197, 192, 205,
                                                 249, 28, 16,  119, 48, 221, 2,   42};

TEST(ArchiveCipher, KeySetupVector) {
    ArchiveCipher c;
    initArchiveKeys(c, "password");
    EXPECT_EQ(c.key[0], 0xE916E9B7u);
    EXPECT_EQ(c.key[1], 0x906709BBu);
    EXPECT_EQ(c.key[2], 0xB0AF998Bu);
    EXPECT_EQ(c.key[3], 0x6DEBD1A5u);
    const std::uint8_t expected[16] = {246, 69,  1,  27, 2, 42, 35,  224,
                                       7,   209, 40, 94, 0, 26, 201, 239};
    EXPECT_EQ(0, std::memcmp(c.substitution, expected, 16));
}

TEST(ArchiveCipher, DecryptsTheStoredEntryOfARealArchive) {
    ArchiveCipher c;
    initArchiveKeys(c, "password");
    auto block0 = fromHex("2d422ae3e5206e813239c637f0aeff18");
    decryptArchiveBlock(c, block0.data());
    EXPECT_EQ(std::string(block0.begin(), block0.end()), "RAR 1.5 and 2.0 ");
    // The first block has already changed the key, and the second block decrypts correctly only
    // with these new words.
    EXPECT_EQ(c.key[0], 0x09C300A9u);
    EXPECT_EQ(c.key[1], 0x5DB00F28u);
    EXPECT_EQ(c.key[2], 0x9E1B940Au);
    EXPECT_EQ(c.key[3], 0x6586EC88u);
    auto block1 = fromHex("0d6266bb652bfbeb7f4618b0ec235a44");
    decryptArchiveBlock(c, block1.data());
    EXPECT_EQ(std::string(block1.begin(), block1.end()), "legacy cipher fi");
}

TEST(ArchiveCipher, EncryptThenDecryptGivesTheBlockAndTheSameKey) {
    ArchiveCipher encrypting;
    initArchiveKeys(encrypting, "Rb7u");
    // Copied before the first block, as each direction moves its key on by itself.
    ArchiveCipher decrypting = encrypting;
    std::uint8_t blocks[3][16];
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 16; ++i) {
            blocks[b][i] = static_cast<std::uint8_t>(b * 16 + i * 7);
        }
    }
    for (auto& original : blocks) {
        std::uint8_t block[16];
        std::memcpy(block, original, 16);
        encryptArchiveBlock(encrypting, block);
        EXPECT_NE(0, std::memcmp(block, original, 16));
        decryptArchiveBlock(decrypting, block);
        EXPECT_EQ(0, std::memcmp(block, original, 16));
        // Both directions must change the key alike, or the next block would no longer decrypt.
        EXPECT_EQ(0, std::memcmp(encrypting.key, decrypting.key, sizeof encrypting.key));
    }
}

TEST(ArchiveCipher, EmptyPasswordKeepsTheInitialState) {
    // A null password and an empty one must lead to the same state; the cast gives the list a
    // single element type.
    for (const char* password : {"", static_cast<const char*>(nullptr)}) {
        ArchiveCipher c;
        // Filled with a pattern so that a field the set-up forgot to write would not pass by
        // chance.
        std::memset(&c, 0x5A, sizeof c);
        initArchiveKeys(c, password);
        EXPECT_EQ(c.key[0], 0xD3A3B879u);
        EXPECT_EQ(c.key[1], 0x3F6D12F7u);
        EXPECT_EQ(c.key[2], 0x7515A235u);
        EXPECT_EQ(c.key[3], 0xA4E7F123u);
        EXPECT_EQ(0, std::memcmp(c.substitution, kInitialTableStart, 16));
        EXPECT_EQ(c.substitution[255], 84);
    }
}

TEST(ArchiveCipher, EveryPasswordCharacterCountsUpToTheLimit) {
    // A 17-character password encrypts two password blocks: its last character changes the key.
    ArchiveCipher a;
    ArchiveCipher b;
    initArchiveKeys(a, "abcdefghijklmnopq");
    initArchiveKeys(b, "abcdefghijklmnopr");
    EXPECT_NE(0, std::memcmp(a.key, b.key, sizeof a.key));

    // Beyond 255 characters nothing more is taken in.
    const std::string longest(255, 'k');
    ArchiveCipher c;
    ArchiveCipher d;
    initArchiveKeys(c, longest.c_str());
    initArchiveKeys(d, (longest + "extra").c_str());
    EXPECT_EQ(0, std::memcmp(&c, &d, sizeof c));
}

TEST(ArchiveCipher, TableStaysAPermutation) {
    for (const char* password : {"a", "password", "Rb7u", "0123456789abcdefXYZ"}) {
        ArchiveCipher c;
        initArchiveKeys(c, password);
        // The table has 256 entries, so if a value occurred twice another would be missing; with
        // all flags set, each value occurs exactly once.
        bool seen[256] = {};
        for (std::uint8_t v : c.substitution) {
            seen[v] = true;
        }
        for (bool s : seen) {
            EXPECT_TRUE(s) << password;
        }
    }
}

TEST(ArchiveCipher, ClearingLeavesNothing) {
    ArchiveCipher c;
    initArchiveKeys(c, "password");
    clearArchiveCipher(c);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&c);
    // Looks at the raw bytes, so a field added to the cipher later is covered too.
    for (std::size_t i = 0; i < sizeof c; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
}

} // namespace
