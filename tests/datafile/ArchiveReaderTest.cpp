// The archive lookup on hand-built archives: markers, name matching, stored, compressed,
// encrypted and solid entries, header fields after the name, every rejection with its
// reason, prefixes and bit flips of a valid archive, and nothing left behind.
#include "datafile/ArchiveReader.h"

#include "TestArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace testing_archive;

// Archives are built in memory, written to a temporary folder and searched for one name through
// extractArchiveEntry. The entry builders set packed data, method and flags to match; extract
// writes the archive and extractFrom runs the lookup, checks what it promises on failure, and
// hands back the bytes or nothing. The reader keeps the reason of its last lookup, so a test reads
// failure() before it starts another. In this builder the content stays plain while packed holds
// tables followed by literals, with method 0x33 for compressed data.
Entry compressedEntry(const std::string& name, const std::string& text,
                      std::uint16_t flags = 0x8000) {
    Entry e;
    e.name = name;
    e.content = bytesOf(text);
    e.packed = Stream().lzTables().literals(text).bytes();
    e.method = 0x33;
    e.flags = flags;
    return e;
}

// A compressed entry that continues the solid stream: literals under the tables before it.
Entry continuingEntry(const std::string& name, const std::string& text) {
    Entry e = compressedEntry(name, text, 0x8000 | 0x0010);
    // Replaces the packed data made above, which began with tables, by literals alone; without the
    // entry before it they cannot be decoded.
    e.packed = Stream().literals(text).bytes();
    return e;
}

// Content stays plain, as it is what the lookup must return, while packed holds the enciphered
// bytes and flag 0x0004 says so.
Entry encryptedStored(const std::string& name, const Bytes& content, const char* password) {
    Entry e;
    e.name = name;
    e.content = content;
    e.packed = encrypt(content, password);
    e.flags = 0x8000 | 0x0004;
    return e;
}

// Gives each test a temporary folder and the two lookup helpers. A null password stands for none.
// The archive is written again for each extract, so a loop can pass a different one each time.
class ArchiveReaderTest : public testing::Test {
protected:
    // The entry's bytes, or nothing when the lookup failed (checking the failure contract).
    std::optional<Bytes> extract(const Bytes& archive, const char* name,
                                 const char* password = nullptr) {
        const std::string path = dir.write("archive.rar", archive);
        return extractFrom(path.c_str(), name, password);
    }

    std::optional<Bytes> extractFrom(const char* path, const char* name, const char* password) {
        unsigned char* data = reinterpret_cast<unsigned char*>(&data); // must be overwritten
        std::uint32_t size = 12345;
        const int result = extractArchiveEntry(&data, &size, name, path, password);
        if (result != 1) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
            return std::nullopt;
        }
        // An entry of no bytes still comes with a buffer, so a null pointer is left to mean
        // failure alone.
        EXPECT_NE(data, nullptr);
        Bytes out(data, data + size);
        // The buffer belongs to the caller and is released with free, after the bytes have been
        // copied out.
        std::free(data);
        return out;
    }

    TempDir dir;
};

TEST(CompareEntryNames, FoldsCaseAndSeparators) {
    struct Case {
        const char* wanted;
        const char* stored;
        bool same;
    };
    // The slash, the backslash and the underscore count as one character; the dot is not among
    // them. E9 and C9 differ by 0x20 just as a and A do, so folding by that bit alone would match
    // them.
    const Case cases[] = {
        {"Textures/Intro.png", "TEXTURES\\INTRO.PNG", true},
        {"textures_intro.png", "Textures\\Intro.png", true},
        {"DATA/WHITE.PNG", "data\\white.png", true},
        {"a/b", "a_b", true},
        {"white.png", "white.png", true},
        {"white.png", "white.pn", false},
        {"white.pn", "white.png", false},
        {"white.png", "whitepng", false},
        {"caf\xE9", "CAF\xC9", false}, // only ASCII letters fold
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wanted << " / " << c.stored);
        EXPECT_EQ(compareEntryNames(c.wanted, c.stored) == 0, c.same);
    }
}

TEST_F(ArchiveReaderTest, FindsEntriesByFoldedName) {
    const Bytes white = bytesOf("white pixels");
    struct Case {
        bool ferlox;
        const char* stored;
        const char* wanted;
    };
    const Case cases[] = {
        {false, "data\\white.png", "DATA/WHITE.PNG"},
        {true, "data\\white.png", "data_white.png"},
        {false, "Textures\\Intro.png", "textures/intro.PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        // other.bin comes first in the archive, so the search has to step over an entry to reach
        // the wanted one.
        const auto got = extract(
            Archive(0, c.ferlox).stored("other.bin", bytesOf("x")).stored(c.stored, white).bytes(),
            c.wanted);
        ASSERT_TRUE(got.has_value()) << archiveReader().failure();
        EXPECT_EQ(*got, white);
    }
}

TEST_F(ArchiveReaderTest, StoredCompressedAndEncryptedEntries) {
    Bytes big(100000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    Entry commented = compressedEntry("commented.txt", "after the comment");
    commented.flags |= 0x0008;
    // A reader that took the data to start right after the name would decode these bytes instead.
    commented.afterName = bytesOf("a file comment the reader skips");
    Entry emptyEntry;
    emptyEntry.name = "empty";
    Entry encryptedCompressed = compressedEntry("secret.lz", "compressed and encrypted", 0x8004);
    // Enciphered after compression, so the lookup has to decrypt first and then decompress the
    // result.
    encryptedCompressed.packed = encrypt(encryptedCompressed.packed, "Rb7u");
    Entry unicode;
    // The length 17 keeps the zero byte and what follows it: 9 + 1 + 7. Only the part before the
    // zero is matched, as the lookup asks for plain.txt.
    unicode.name = std::string("plain.txt\0encoded", 17);
    unicode.flags = 0x8000 | 0x0200;
    unicode.content = bytesOf("unicode-named");
    unicode.packed = unicode.content;

    // The block 0x77 stands at the end because one before the wanted entry makes the lookup fail,
    // while 0x7A is skipped. Ten bytes do not fill a 16-byte cipher block, so ten.bin also checks
    // that no padding is returned.
    const Bytes archive = Archive(0, false, bytesOf("archive comment"))
                              .block(0x7A)
                              .stored("stored.txt", bytesOf("stored bytes"))
                              .file(compressedEntry("compressed.txt", "compressed bytes"))
                              .file(commented)
                              .file(emptyEntry)
                              .file(encryptedStored("ten.bin", bytesOf("0123456789"), "Rb7u"))
                              .file(encryptedStored("big.bin", big, "Rb7u"))
                              .file(encryptedCompressed)
                              .file(unicode)
                              .block(0x77)
                              .bytes();
    struct Case {
        const char* name;
        Bytes expected;
    };
    const Case cases[] = {
        {"stored.txt", bytesOf("stored bytes")},
        {"compressed.txt", bytesOf("compressed bytes")},
        {"commented.txt", bytesOf("after the comment")},
        {"empty", {}},
        {"ten.bin", bytesOf("0123456789")},
        {"big.bin", big},
        {"secret.lz", bytesOf("compressed and encrypted")},
        {"plain.txt", bytesOf("unicode-named")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = extract(archive, c.name, "Rb7u");
        ASSERT_TRUE(got.has_value()) << archiveReader().failure();
        EXPECT_EQ(*got, c.expected);
        EXPECT_STREQ(archiveReader().failure(), "");
    }
}

TEST_F(ArchiveReaderTest, Rejections) {
    Entry v29 = compressedEntry("v29", "x");
    v29.version = 29;
    Entry v12 = compressedEntry("v12", "x");
    v12.version = 12;
    Entry badCrc = compressedEntry("bad", "payload");
    badCrc.crcOverride = 0x12345678;
    Entry shortStored;
    shortStored.name = "short";
    shortStored.content = bytesOf("abcdef");
    shortStored.packed = bytesOf("abc");
    shortStored.unpackedSizeOverride = 6;
    Entry nameTooLong = compressedEntry("named", "x");
    nameTooLong.nameSizeOverride = 40;
    Entry encrypted = encryptedStored("enc", bytesOf("secret data"), "right");
    Entry directory;
    directory.name = "dir";
    directory.flags = 0x8000 | 0x00E0;

    Bytes shortMain = Archive().bytes();
    // Cuts inside the main header: 7 bytes of marker and 10 of its 13.
    shortMain.resize(7 + 10);
    Bytes smallMain = Archive().bytes();
    // The size field sits at offset 5 of the main header, low byte first, so this claims 12 bytes,
    // one below the minimum.
    smallMain[7 + 5] = 12;
    Bytes shortBlock = Archive().stored("a", bytesOf("a")).bytes();
    // Three of the seven bytes a block header needs.
    shortBlock.insert(shortBlock.end(), {0, 0, 0x74});
    Bytes tinyBlock = Archive().bytes();
    // A whole seven-byte header that gives its size as 6. A block cannot be smaller than its own
    // header, and a search that trusted a size of 0 would stay on the same spot.
    tinyBlock.insert(tinyBlock.end(), {0, 0, 0x7A, 0, 0, 6, 0});
    Bytes shortFileHeader = Archive().bytes();
    // Type 0x74 with a size of 20 and all 20 bytes present, but a file header needs 32 before its
    // name.
    shortFileHeader.insert(shortFileHeader.end(),
                           {0, 0, 0x74, 0, 0x80, 20, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes truncatedData = Archive().stored("a", bytesOf("abcdef")).bytes();
    // The wanted name is b, so the reader skips over the data of a and finds the file ending 2
    // bytes before that data should.
    truncatedData.resize(truncatedData.size() - 2);
    Bytes truncatedFile = Archive().stored("a", bytesOf("a")).bytes();
    // The entry takes 32 + 1 + 1 = 34 bytes and 19 of them stay: enough for a block header, too
    // few for a file header.
    truncatedFile.resize(truncatedFile.size() - 15);

    struct Case {
        const char* what;
        Bytes archive;
        const char* name;
        const char* password;
        const char* reason;
    };
    // Each row gives its own reason, since a lookup that failed for another cause would otherwise
    // pass. In a solid archive the version of an earlier entry matters too, because that entry has
    // to be decompressed to reach the wanted one. With BAD behind bad, the second holds good data,
    // but the first match decides.
    const std::vector<Case> cases = {
        {"neither marker", bytesOf("NotRar!xxxxxxxxxxxxxxxxxxxx"), "a", nullptr, "not an archive"},
        {"fewer than 7 bytes", bytesOf("Rar!"), "a", nullptr, "not an archive"},
        {"empty file", {}, "a", nullptr, "not an archive"},
        {"main header short", shortMain, "a", nullptr, "main header short"},
        {"main header size below 13", smallMain, "a", nullptr, "main header size below 13"},
        {"no such entry", Archive().stored("a", bytesOf("a")).bytes(), "b", nullptr,
         "entry not found"},
        {"block header short", shortBlock, "b", nullptr, "block header short"},
        {"block header size below 7", tinyBlock, "b", nullptr, "block header size below 7"},
        {"file header short", shortFileHeader, "b", nullptr, "file header short"},
        {"file header cut by the end", truncatedFile, "b", nullptr, "file header short"},
        {"name runs past its header", Archive().file(nameTooLong).bytes(), "named", nullptr,
         "name runs past its header"},
        {"sub-block before the entry", Archive().block(0x77).stored("a", bytesOf("a")).bytes(), "a",
         nullptr, "sub-block before the entry"},
        {"version 29", Archive().file(v29).bytes(), "v29", nullptr,
         "version needed outside 13 to 20"},
        {"version 12", Archive().file(v12).bytes(), "v12", nullptr,
         "version needed outside 13 to 20"},
        {"version 29 before the entry in a solid archive",
         Archive(0x0008).file(v29).file(compressedEntry("b", "b", 0x8010)).bytes(), "b", nullptr,
         "version needed outside 13 to 20"},
        {"CRC mismatch", Archive().file(badCrc).bytes(), "bad", nullptr, "CRC mismatch"},
        {"stored entry shorter than its size", Archive().file(shortStored).bytes(), "short",
         nullptr, "entry shorter than its size"},
        {"wrong password", Archive().file(encrypted).bytes(), "enc", "wrong",
         "wrong password or damaged data"},
        {"empty password", Archive().file(encrypted).bytes(), "enc", "",
         "the entry is encrypted and no password was given"},
        {"no password", Archive().file(encrypted).bytes(), "enc", nullptr,
         "the entry is encrypted and no password was given"},
        {"data cut short after the last header", truncatedData, "b", nullptr, "archive cut short"},
        {"a failed match ends the search",
         Archive().file(badCrc).stored("BAD", bytesOf("payload")).bytes(), "bad", nullptr,
         "CRC mismatch"},
        {"a directory is not a file", Archive().file(directory).bytes(), "dir", nullptr,
         "entry not found"},
        {"compressed data damaged",
         Archive()
             .file([] {
                 Entry e = compressedEntry("cut", "abcdef");
                 e.packed.resize(3);
                 return e;
             }())
             .bytes(),
         "cut", nullptr, "packed data ended before the entry did"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(extract(c.archive, c.name, c.password).has_value());
        EXPECT_STREQ(archiveReader().failure(), c.reason);
    }

    EXPECT_FALSE(extractFrom(dir.file("missing.rar").c_str(), "a", nullptr).has_value());
    EXPECT_STREQ(archiveReader().failure(), "archive not found");
    // One more than the 259 characters that the test of long names finds, so this is the shortest
    // name refused.
    const std::string longName(260, 'n');
    EXPECT_FALSE(
        extract(Archive().stored("a", bytesOf("a")).bytes(), longName.c_str()).has_value());
    EXPECT_STREQ(archiveReader().failure(), "entry name too long");
    const std::string longArchive(256, 'r');
    // No such file exists, yet the reason given is the length, so the length is checked before the
    // archive is opened.
    EXPECT_FALSE(extractFrom(longArchive.c_str(), "a", nullptr).has_value());
    EXPECT_STREQ(archiveReader().failure(), "archive name too long");
}

TEST_F(ArchiveReaderTest, BlocksAroundTheEntry) {
    const Bytes a = bytesOf("first");
    struct Case {
        const char* what;
        Bytes archive;
        bool found;
    };
    // Here 0x77 does no harm, as the lookup ends at the entry before it. The block 0x7B carries
    // 100 bytes of data, which must be skipped along with its header, or the search would go on
    // inside them.
    const std::vector<Case> cases = {
        {"sub-block after the entry", Archive().stored("a", a).block(0x77).bytes(), true},
        {"unknown blocks with and without data",
         Archive().block(0x7A).block(0x78, 0x0000).block(0x7B, 0x8000, 100).stored("a", a).bytes(),
         true},
        {"two names that fold alike: the first wins",
         Archive().stored("A", a).stored("a", bytesOf("second")).bytes(), true},
        {"a directory of the same name is passed over",
         Archive()
             .file([] {
                 Entry d;
                 d.name = "a";
                 d.flags = 0x8000 | 0x00E0;
                 return d;
             }())
             .stored("a", a)
             .bytes(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = extract(c.archive, "a");
        ASSERT_EQ(got.has_value(), c.found) << archiveReader().failure();
        EXPECT_EQ(*got, a);
    }
}

TEST_F(ArchiveReaderTest, LongStoredNamesCompareOnTheirFirst259Bytes) {
    const std::string stored(300, 'L');
    const Bytes content = bytesOf("long-named content");
    const Bytes archive = Archive().stored(stored, content).bytes();
    const auto got = extract(archive, stored.substr(0, 259).c_str());
    ASSERT_TRUE(got.has_value()) << archiveReader().failure();
    EXPECT_EQ(*got, content);
    // One character less must not match: the stored name is cut to 259, not compared as a prefix.
    EXPECT_FALSE(extract(archive, stored.substr(0, 258).c_str()).has_value());
}

TEST_F(ArchiveReaderTest, SolidArchives) {
    // Three compressed entries; the third refers back into the first two, without tables.
    Entry first = compressedEntry("one.txt", "solid archives ");
    const Entry second = continuingEntry("two.txt", "share a window");
    Entry third = continuingEntry("three.txt", "solid window");
    // "solid" (5 bytes, 29 back), " " (literal), "window" (6 bytes, 12 back).
    third.packed = Stream().match(2, 0, 0, 9, 4, 3).literal(' ').match(3, 0, 0, 6, 3, 2).bytes();
    // Stored data does not enter the window. The first two entries make 15 + 14 = 29 bytes, so the
    // third finds its first word 29 back; counting these 17 bytes as well would send the distances
    // astray.
    Entry stored;
    stored.name = "stored.txt";
    stored.flags = 0x8000 | 0x0010;
    stored.content = bytesOf("stored in between");
    stored.packed = stored.content;

    const Bytes archive = Archive(0x0008).file(first).file(second).file(stored).file(third).bytes();
    for (const auto& [name, text] :
         std::vector<std::pair<const char*, const char*>>{{"one.txt", "solid archives "},
                                                          {"two.txt", "share a window"},
                                                          {"stored.txt", "stored in between"},
                                                          {"three.txt", "solid window"}}) {
        SCOPED_TRACE(name);
        // Each lookup starts over, so for three.txt the reader has to decompress the two earlier
        // compressed entries on the way.
        const auto got = extract(archive, name);
        ASSERT_TRUE(got.has_value()) << archiveReader().failure();
        EXPECT_EQ(*got, bytesOf(text));
    }

    // The same entries in an archive without the solid flag: the third has nothing to refer to.
    const Bytes notSolid = Archive().file(first).file(second).file(third).bytes();
    EXPECT_FALSE(extract(notSolid, "three.txt").has_value());
}

TEST_F(ArchiveReaderTest, ADamagedEarlierSolidEntryLeavesTheVerdictToTheWantedEntry) {
    // The first entry owes 1000 bytes but its data ends after three: damaged. The second
    // continues the stream with the first entry's tables and decodes on its own.
    Entry damaged = compressedEntry("damaged.txt", "abc");
    damaged.unpackedSizeOverride = 1000;
    // Only literals, so nothing refers back to the bytes the damaged entry failed to deliver.
    const Entry wanted = continuingEntry("wanted.txt", "fine");
    const auto got = extract(Archive(0x0008).file(damaged).file(wanted).bytes(), "wanted.txt");
    ASSERT_TRUE(got.has_value()) << archiveReader().failure();
    EXPECT_EQ(*got, bytesOf("fine"));

    Entry wrong = wanted;
    // Now the wanted entry fails too, and the reason mentions the earlier damage, as that may be
    // the cause.
    wrong.crcOverride = 0x12345678;
    EXPECT_FALSE(extract(Archive(0x0008).file(damaged).file(wrong).bytes(), "wanted.txt"));
    EXPECT_STREQ(archiveReader().failure(),
                 "CRC mismatch after a damaged earlier entry of the solid stream");
}

TEST_F(ArchiveReaderTest, TheFirstEntryDecompressedStartsFresh) {
    // Flag 0x0010 on the first entry a lookup decompresses: a fresh state, its own tables.
    const Entry flagged = compressedEntry("flagged.txt", "fresh start", 0x8010);
    // The stored entry in front is not decompressed, so flagged.txt is still the first one, both
    // with and without the solid flag 0x0008.
    for (std::uint16_t mainFlags : {std::uint16_t{0}, std::uint16_t{0x0008}}) {
        SCOPED_TRACE(mainFlags);
        const auto got = extract(Archive(mainFlags).stored("s", bytesOf("s")).file(flagged).bytes(),
                                 "flagged.txt");
        ASSERT_TRUE(got.has_value()) << archiveReader().failure();
        EXPECT_EQ(*got, bytesOf("fresh start"));
    }
}

TEST_F(ArchiveReaderTest, PrefixesAndBitFlipsFailCleanly) {
    Entry encryptedCompressed = compressedEntry("last.bin", "the wanted entry, compressed", 0x8004);
    encryptedCompressed.packed = encrypt(encryptedCompressed.packed, "pw");
    const Bytes archive =
        Archive().stored("stored.txt", bytesOf("stored")).file(encryptedCompressed).bytes();
    const Bytes expected = bytesOf("the wanted entry, compressed");
    // The whole archive must work first, or the failures below would prove nothing.
    ASSERT_EQ(extract(archive, "last.bin", "pw"), expected);

    for (std::size_t length = 0; length < archive.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "prefix " << length);
        // The last entry's data ends with the archive, so no shorter prefix holds all of it.
        const Bytes prefix(archive.begin(), archive.begin() + static_cast<long>(length));
        ASSERT_FALSE(extract(prefix, "last.bin", "pw").has_value());
    }
    // Every bit of the marker, the main header and the first block; one bit of every byte after.
    constexpr std::size_t kHeaderBytes = 7 + 13 + 32 + 10;
    for (std::size_t bit = 0; bit < archive.size() * 8; ++bit) {
        // From byte 62 on, one bit per byte is tried, and its place moves with the byte: byte 62
        // flips bit 6, byte 63 bit 7, byte 64 bit 0.
        if (bit / 8 >= kHeaderBytes && bit % 8 != (bit / 8) % 8) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "flipped bit " << bit);
        Bytes flipped = archive;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        // Either a clean failure, or the right bytes when the bit lies in an unread field.
        const auto got = extract(flipped, "last.bin", "pw");
        if (got.has_value()) {
            ASSERT_EQ(*got, expected);
        }
    }
}

// How a lookup ended in a child process whose address space may grow by `room` bytes only.
enum class Outcome { RightBytes, OutOfMemory, OtherFailure, WrongBytes };

// Unused where the sanitizer skips the test below.
[[maybe_unused]] Outcome extractWithRoom(const std::string& archive, const char* name,
                                         const Bytes& expected, std::size_t room) {
    // The limit is set in a child process, since an ordinary process cannot raise a hard limit
    // once it is lowered, and it would hold for the remaining tests.
    const pid_t child = fork();
    if (child == 0) {
        std::size_t pages = 0;
        // The first number in statm is the size of the address space in pages, which the child has
        // taken over from the parent; the room is added on top of it.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
        const rlimit cap{limit, limit};
        setrlimit(RLIMIT_AS, &cap);
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        if (extractArchiveEntry(&data, &size, name, archive.c_str(), nullptr) != 1) {
            // _exit leaves at once, without running exit handlers or flushing buffers copied from
            // the parent. The codes 0 to 3 are the places in Outcome, so the order of the enum
            // must stay in step with them.
            _exit(std::string(archiveReader().failure()) == "out of memory" ? 1 : 2);
        }
        const bool right =
            size == expected.size() && std::memcmp(data, expected.data(), expected.size()) == 0;
        _exit(right ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and counts as another failure.
    return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : Outcome::OtherFailure;
}

TEST_F(ArchiveReaderTest, RunningOutOfMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the test allows";
#else
    // 64 MiB from a short stream: "xy", then a match of 258 at distance 2 repeated.
    constexpr std::uint32_t kRepeats = 260000;
    Stream s;
    // The first match is written out and counts as repeat 0, so the loop below starts at 1. Symbol
    // 256 repeats the last match with its length and distance.
    s.lzTables().literals("xy").match(27, 31, 5, 1, 0, 0);
    for (std::uint32_t i = 1; i < kRepeats; ++i) {
        s.symbol(256);
    }
    Entry big;
    big.name = "big.bin";
    big.method = 0x33;
    big.packed = s.bytes();
    for (std::uint32_t i = 0; i < 2 + 258 * kRepeats; ++i) {
        big.content.push_back(i % 2 ? 'y' : 'x');
    }
    const std::string archive = dir.write("big.rar", Archive().file(big).bytes());
    // Without a limit the entry decodes fully, so the failure with less room comes from memory
    // alone.
    ASSERT_EQ(extractFrom(archive.c_str(), "big.bin", nullptr), big.content);

    // Room for less than the entry: out of memory, said as such.
    EXPECT_EQ(extractWithRoom(archive, "big.bin", big.content, 40u << 20), Outcome::OutOfMemory);
    // Room for the entry once and a half: its bytes, decoded straight into the buffer handed
    // back (no second copy).
    EXPECT_EQ(extractWithRoom(archive, "big.bin", big.content, 100u << 20), Outcome::RightBytes);
#endif
}

std::size_t openFileCount() {
    std::size_t n = 0;
    // Listing the folder opens a descriptor of its own, which is counted both before and after and
    // so cancels out.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

TEST_F(ArchiveReaderTest, NothingIsLeftBehind) {
    const Bytes archive =
        Archive().file(encryptedStored("enc", bytesOf("secret data"), "TopSecret!")).bytes();
    const std::size_t filesBefore = openFileCount();
    // Three ways out are taken: success, no such entry and a wrong password. The wrong one also
    // begins with TopSecret, so the search below covers what it might leave as well.
    EXPECT_TRUE(extract(archive, "enc", "TopSecret!").has_value());
    EXPECT_FALSE(extract(archive, "missing", "TopSecret!").has_value());
    EXPECT_FALSE(extract(archive, "enc", "TopSecret?").has_value());
    EXPECT_EQ(openFileCount(), filesBefore);

    // No copy of the password, and nothing derived from it, stays in the reader.
    const auto* state = reinterpret_cast<const char*>(&archiveReader());
    const std::string memory(state, sizeof(ArchiveReader));
    EXPECT_EQ(memory.find("TopSecret"), std::string::npos);
    ArchiveCipher keyed;
    initArchiveKeys(keyed, "TopSecret!");
    // Looks for the sixteen key bytes as the set-up makes them, before a block has changed them.
    EXPECT_EQ(memory.find(std::string(reinterpret_cast<const char*>(keyed.key), sizeof keyed.key)),
              std::string::npos);
}

} // namespace
