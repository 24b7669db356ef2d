// The archive's layout as standard extractors check it: marker, main header, file headers
// with their CRCs, versions, host, flags and names; solid chaining; small encrypted entries;
// the inputs the writer refuses.
#include "tests/tools/archive/PackTestSupport.h"

#include "datafile/Crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pack_test::Bytes;

// Reads a little-endian number of up to four bytes by starting at its highest byte: 0D 00 gives
// 0x000D, which is 13. More than four would push the first ones out of the result. at() throws
// when the archive is too short.
std::uint32_t le(const Bytes& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    }
    return v;
}

// One file header as read from the archive. The checksum found in it is kept beside the one
// computed from its bytes, so that a test can compare them, and start is its offset in the
// archive, for fields that are not copied here and for finding the data behind it.
struct Header {
    std::size_t start;
    std::uint16_t storedCrc;
    std::uint16_t computedCrc;
    std::uint8_t type;
    std::uint16_t flags;
    std::uint16_t size;
    std::uint32_t packedSize;
    std::uint32_t unpackedSize;
    std::uint8_t host;
    std::uint32_t fileCrc;
    std::uint8_t version;
    std::uint8_t method;
    std::string name;
};

// The file headers after the main header, walked as an extractor walks them.
std::vector<Header> fileHeaders(const Bytes& archive) {
    std::vector<Header> headers;
    // The marker takes 7 bytes and the main header 13, so the first entry is at 20. From there
    // each header tells where the next one is.
    std::size_t at = 7 + 13;
    while (at < archive.size()) {
        Header h{};
        h.start = at;
        h.storedCrc = static_cast<std::uint16_t>(le(archive, at, 2));
        h.type = archive.at(at + 2);
        h.flags = static_cast<std::uint16_t>(le(archive, at + 3, 2));
        h.size = static_cast<std::uint16_t>(le(archive, at + 5, 2));
        // The header checksum is the low 16 bits of a CRC-32 over the header without its own first
        // two bytes. crc32Update works on the raw state, so the caller starts it with all ones and
        // inverts the result.
        h.computedCrc = static_cast<std::uint16_t>(
            ~crc32Update(0xFFFFFFFFu, archive.data() + at + 2, h.size - 2u));
        h.packedSize = le(archive, at + 7, 4);
        h.unpackedSize = le(archive, at + 11, 4);
        h.host = archive.at(at + 15);
        h.fileCrc = le(archive, at + 16, 4);
        h.version = archive.at(at + 24);
        h.method = archive.at(at + 25);
        const std::uint32_t nameSize = le(archive, at + 26, 2);
        h.name.assign(archive.begin() + static_cast<std::ptrdiff_t>(at + 32),
                      archive.begin() + static_cast<std::ptrdiff_t>(at + 32 + nameSize));
        // The name must be the last part of the header: 32 fixed bytes, then the name, and no
        // optional fields after it.
        EXPECT_EQ(h.size, 32 + nameSize);
        headers.push_back(h);
        // The packed size is what lies in the archive, cipher padding included; stepping by the
        // unpacked size would miss the next header.
        at += h.size + h.packedSize;
    }
    EXPECT_EQ(at, archive.size()) << "the last entry's data ends the archive";
    return headers;
}

// Every entry gets the same fixed time, so two builds from equal inputs do not differ by the
// clock.
packer::ArchiveInput input(const std::string& name, const Bytes& data) {
    packer::ArchiveInput in;
    in.storedName = name;
    in.data = data;
    in.dosTime = packer::dosDateTime(2026, 12, 15, 16, 20, 58);
    return in;
}

// Repeats the seed with a digit after each copy, taken from the length so far, and cuts the result
// to size. "abc" gives abc3abc7abc1 and so on: text that packs well without being one exact
// repeat. A size of 0 gives no bytes.
Bytes textBytes(const std::string& seed, std::size_t size) {
    Bytes b;
    while (b.size() < size) {
        b.insert(b.end(), seed.begin(), seed.end());
        b.push_back(static_cast<std::uint8_t>('0' + b.size() % 10));
    }
    b.resize(size);
    return b;
}

// One solid, encrypted archive with a long text, five bytes of noise and an empty entry, so the
// fields are checked for packed, tiny and missing data in one pass.
TEST(ArchiveLayout, HeadersCarryWhatExtractorsCheck) {
    const Bytes text = textBytes("the flash fades to grey ", 5000);
    const Bytes noise = {0x9c, 0x01, 0xfe, 0x77, 0x10};
    const std::vector<packer::ArchiveInput> inputs = {input("data\\title1.txt", text),
                                                      input("data\\pictures\\noise.bin", noise),
                                                      input("empty", {})};
    packer::PackOptions options;
    options.level = 4;
    options.solid = true;
    options.password = "Rb7u";
    const Bytes archive = packer::buildArchive(inputs, options);

    const Bytes marker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    // The fixed offsets below reach up to byte 19, so the test stops here if the archive is
    // shorter than marker and main header together.
    ASSERT_GE(archive.size(), 20u);
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), archive.begin()));
    EXPECT_EQ(archive[9], 0x73);
    EXPECT_EQ(le(archive, 10, 2), 0x0008u) << "solid archive flag";
    EXPECT_EQ(le(archive, 12, 2), 13u);
    // The main header is 13 bytes long and its checksum leaves out its own two, so 11 bytes from
    // offset 9 are covered.
    EXPECT_EQ(le(archive, 7, 2), ~crc32Update(0xFFFFFFFFu, archive.data() + 9, 11) & 0xFFFFu);

    const std::vector<Header> headers = fileHeaders(archive);
    ASSERT_EQ(headers.size(), 3u);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const Header& h = headers[i];
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.type, 0x74);
        EXPECT_EQ(h.storedCrc, h.computedCrc);
        EXPECT_EQ(h.version, 20);
        EXPECT_EQ(h.host, 2) << "Win32: names with '\\', MS-DOS attributes";
        EXPECT_EQ(h.name, inputs[i].storedName);
        EXPECT_EQ(h.unpackedSize, inputs[i].data.size());
        // The file's CRC is taken over the data before packing and encryption and kept at its full
        // 32 bits, unlike that of the header.
        EXPECT_EQ(h.fileCrc,
                  ~crc32Update(0xFFFFFFFFu, inputs[i].data.data(), inputs[i].data.size()));
        EXPECT_EQ(le(archive, h.start + 20, 4), inputs[i].dosTime);
        EXPECT_EQ(h.flags & 0x8000, 0x8000) << "data follows the header";
        EXPECT_EQ(h.flags & 0x0004, 0x0004) << "encrypted";
        EXPECT_EQ(h.flags & 0x00E0, 0x0080) << "1 MiB window";
        // The cipher works on blocks of 16 bytes, so packed data is padded to a multiple of 16.
        // The empty entry has no data and passes with 0.
        EXPECT_EQ(h.packedSize % 16, 0u);
        // The first entry starts the stream, so it must not carry this flag although the archive
        // is solid. The empty last entry does carry it.
        EXPECT_EQ((h.flags & 0x0010) != 0, i > 0) << "continues the solid stream";
    }
    // The method is 0x30 plus the level, so level 4 gives 0x34. An empty entry falls back to 0x30
    // at any level, having nothing to pack.
    EXPECT_EQ(headers[0].method, 0x34);
    EXPECT_EQ(headers[2].method, 0x30) << "an empty entry is stored";
}

// At level 0 the data stands unchanged straight after its header. The walk in fileHeaders also
// shows that nothing follows it.
TEST(ArchiveLayout, StoredArchiveKeepsTheBytesAsTheyAre) {
    const Bytes data = textBytes("abc", 100);
    packer::PackOptions options;
    options.level = 0;
    const Bytes archive = packer::buildArchive({input("a.txt", data)}, options);
    const std::vector<Header> headers = fileHeaders(archive);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].method, 0x30);
    EXPECT_EQ(headers[0].flags & 0x0004, 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(),
                           archive.begin() +
                               static_cast<std::ptrdiff_t>(headers[0].start + headers[0].size)));
}

// An empty entry ends the run of shared history. In this order a starts a stream, b continues it,
// empty1 is stored but still flagged as continuing, and c has to start afresh. If c were flagged
// as well, a reader would expect history that the writer did not use.
TEST(ArchiveLayout, SolidStreamRestartsAfterAnEmptyEntry) {
    const Bytes a = textBytes("sync track row beat ", 3000);
    const Bytes b = textBytes("sync track row beat ", 2500);
    packer::PackOptions options;
    options.solid = true;
    // The entries b and c have the same data on purpose, so their packed sizes differ only by what
    // b can refer back to in a.
    const std::vector<packer::ArchiveInput> inputs = {
        input("empty0", {}), input("a", a), input("b", b), input("empty1", {}), input("c", b)};
    pack_test::TempFolder folder;
    const std::string path = folder.file("solid.rar");
    const Bytes archive = packer::buildArchive(inputs, options);
    pack_test::writeFile(path, archive);
    const std::vector<Header> headers = fileHeaders(archive);
    ASSERT_EQ(headers.size(), 5u);
    struct Expect {
        std::uint8_t method;
        bool continues;
    };
    // The level is left at its default, and 0x33 shows that this is 3.
    const Expect expected[] = {
        {0x30, false}, {0x33, false}, {0x33, true}, {0x30, true}, {0x33, false}};
    for (std::size_t i = 0; i < headers.size(); ++i) {
        SCOPED_TRACE(headers[i].name);
        EXPECT_EQ(headers[i].method, expected[i].method);
        EXPECT_EQ((headers[i].flags & 0x0010) != 0, expected[i].continues);
        Bytes back;
        // Each entry is asked for by name, so those in the middle of the stream are also shown to
        // be readable when they are the one wanted.
        ASSERT_TRUE(pack_test::extract(path, inputs[i].storedName, nullptr, back));
        EXPECT_TRUE(back == inputs[i].data);
    }
    EXPECT_LT(headers[2].packedSize, headers[4].packedSize) << "b refers back into a";
}

// Short entries leave the cipher padding for the reader to look into after the last code;
// whatever their length, the following entries of the stream are unharmed.
TEST(ArchiveLayout, ShortEncryptedSolidEntriesOfEveryLength) {
    std::vector<packer::ArchiveInput> inputs;
    // Lengths from 1 to 48 cover up to three cipher blocks, so the packed data ends at many
    // different places within its last block.
    for (std::size_t size = 1; size <= 48; ++size) {
        Bytes data = textBytes(size % 2 ? "white flash " : "banner ", size);
        if (size % 3 == 0) {
            // Every third entry begins with a byte that changes with the length, 111 for size 3
            // and 240 for size 48, so that the entries are not all prefixes of the same two texts.
            data[0] = static_cast<std::uint8_t>(size * 37);
        }
        inputs.push_back(input("e" + std::to_string(size), data));
    }
    for (int level : {1, 5}) {
        for (bool solid : {false, true}) {
            SCOPED_TRACE("level " + std::to_string(level) + (solid ? " solid" : ""));
            packer::PackOptions options;
            options.level = level;
            options.solid = solid;
            options.password = "pw";
            pack_test::TempFolder folder;
            const std::string path = folder.file("short.rar");
            pack_test::writeFile(path, packer::buildArchive(inputs, options));
            // Every entry is read back, since damage done by one short entry to a solid stream
            // would show only in those after it.
            for (const packer::ArchiveInput& in : inputs) {
                Bytes back;
                ASSERT_TRUE(pack_test::extract(path, in.storedName, "pw", back)) << in.storedName;
                EXPECT_TRUE(back == in.data) << in.storedName;
            }
        }
    }
}

// Names count as equal without regard to case and with '/', '\' and '_' taken as the same
// character, so a_b and A\B collide. The message gives the second name as it was passed in. The
// limits are 259 bytes for a name and 127 characters for a password, and the cases stand just
// above them.
TEST(ArchiveLayout, RefusedInputs) {
    struct Case {
        std::vector<std::string> names;
        std::string password;
        std::string message;
    };
    const Case cases[] = {
        {{""}, "", "empty entry name"},
        {{std::string(260, 'n')}, "", "entry name longer than 259 bytes: " + std::string(260, 'n')},
        {{"Data\\Intro.png", "data/intro.PNG"},
         "",
         "two files would have the same name in the archive: data/intro.PNG"},
        {{"a_b", "A\\B"}, "", "two files would have the same name in the archive: A\\B"},
        {{"ok"},
         std::string(128, 'p'),
         "password longer than 127 characters (other RAR readers use only the first 127)"},
        {{"ok"},
         std::string(256, 'p'),
         "password longer than 127 characters (other RAR readers use only the first 127)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<packer::ArchiveInput> inputs;
        for (const std::string& name : c.names) {
            inputs.push_back(input(name, {1, 2, 3}));
        }
        packer::PackOptions options;
        options.password = c.password;
        try {
            packer::buildArchive(inputs, options);
            ADD_FAILURE() << "accepted";
        } catch (const std::string& e) {
            // Refusals are thrown as std::string. An exception of another type is not caught here
            // and fails the test.
            EXPECT_EQ(e, c.message);
        }
    }
    // The longest name and the longest password allowed are accepted, which fixes both limits from
    // below.
    packer::PackOptions options;
    EXPECT_NO_THROW(packer::buildArchive({input(std::string(259, 'n'), {1})}, options));
    options.password = std::string(127, 'p');
    EXPECT_NO_THROW(packer::buildArchive({input("ok", {1})}, options));
}

// The writer hands each entry over as it is added (packing never holds the archive), and what it
// hands over is the archive buildArchive makes. A refused entry hands over nothing and leaves
// the writer able to go on.
TEST(ArchiveLayout, WriterHandsOverEachEntryAsItIsAdded) {
    const std::vector<packer::ArchiveInput> inputs = {
        input("one.txt", textBytes("first entry ", 3000)),
        input("two.bin", {0x9c, 0x01, 0xfe, 0x77, 0x10}),
        input("three.txt", textBytes("third and last ", 9000))};
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        packer::PackOptions options;
        options.solid = true;
        options.password = encrypted ? "Rb7u" : "";
        Bytes streamed;
        // The writer hands over bytes already while it is being constructed, so the buffer has to
        // exist before it. Being declared first, the buffer also outlives the writer.
        packer::ArchiveWriter writer(options, [&](const std::uint8_t* bytes, std::size_t count) {
            streamed.insert(streamed.end(), bytes, bytes + count);
        });
        const std::size_t afterMainHeader = streamed.size();
        // The constructor has handed over the marker and the main header, 7 + 13 bytes, before any
        // entry is added.
        EXPECT_EQ(afterMainHeader, 20u);
        std::size_t before = streamed.size();
        for (const packer::ArchiveInput& in : inputs) {
            const packer::EntryReport report = writer.add(in);
            // When add returns, the whole entry has been handed over: 32 fixed bytes, the name and
            // the packed data. Nothing is held back for a later call.
            EXPECT_EQ(streamed.size() - before, 32 + in.storedName.size() + report.packedSize)
                << in.storedName << " handed over whole";
            before = streamed.size();
            try {
                // The name one.txt is taken from the first round on, so this is refused after
                // every entry, whatever its case.
                writer.add(input("ONE.TXT", {1}));
                ADD_FAILURE() << "a second entry of the same name was accepted";
            } catch (const std::string& e) {
                EXPECT_EQ(e, "two files would have the same name in the archive: ONE.TXT");
            }
            EXPECT_EQ(streamed.size(), before) << "a refused entry hands over nothing";
        }
        // The refused entries in between must not have touched the solid stream or the cipher, or
        // later entries would differ here. No closing call is needed: the archive is complete
        // after the last add.
        EXPECT_TRUE(streamed == packer::buildArchive(inputs, options));
        std::vector<std::string> names;
        for (const Header& h : fileHeaders(streamed)) {
            names.push_back(h.name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.bin", "three.txt"}));
    }
}

// The fields from the top are year since 1980, month, day, hour, minute and half the seconds, so
// 2024 gives 44 and 30 seconds give 15. A year before 1980 cannot be expressed and becomes 1
// January 1980, with year field 0, rather than wrapping round.
TEST(ArchiveLayout, DosTimes) {
    EXPECT_EQ(packer::dosDateTime(2024, 3, 15, 13, 45, 30),
              (44u << 25) | (3u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u);
    EXPECT_EQ(packer::dosDateTime(1970, 1, 1, 0, 0, 0), (1u << 21) | (1u << 16)) << "before 1980";
}

} // namespace
