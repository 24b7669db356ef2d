// Archives made by real RAR software (the shared test data, read where it lies): every entry
// of the manifest comes back byte-exact or fails as the manifest says, encrypted entries fail
// under a wrong or empty password, the listing sees every entry, and damaged copies fail cleanly.
#include "datafile/ArchiveDirectory.h"
#include "datafile/ArchiveReader.h"

#include "Sha256.h"
#include "TestArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using namespace testing_archive;

// Compares extraction and listing results with a tab-separated manifest that names an archive, an
// entry, a password and the expected digest and size. The RealArchives fixture loads that manifest
// anew before each of its tests and skips the test when the data folder is absent. Extraction goes
// through extractFrom, which turns the raw buffer interface into an optional byte vector, so a
// test only asks whether a value came back and compares it. The damage test uses the fixture's
// folder but its own short case list, and takes its reference bytes from the undamaged archive.
// The interop test stands outside the fixture because it reads another folder and needs no
// manifest.
struct ManifestLine {
    std::string archive;
    std::string entry;
    // Empty when the entry is to be read without a password.
    std::string password;
    std::string expected; // SHA-256, or "fail"
    // Unpacked size, checked against both the extracted bytes and the listed header.
    std::uint32_t size = 0;
    std::string what;
};

// Splits each row at tabs, so an empty middle field survives: "a.rar, tab, b.txt, tab, tab, fail"
// gives an empty password in fields[2]. An empty last field is not produced by getline, so a row
// must end with a non-empty description to reach six fields. A size that is not a number makes
// stoul throw.
std::vector<ManifestLine> readManifest(const std::string& folder) {
    std::vector<ManifestLine> lines;
    std::ifstream in(folder + "/manifest.tsv");
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) {
            fields.push_back(field);
        }
        if (fields.size() < 6) {
            // Non-fatal: the test is marked failed, but the remaining rows are still loaded.
            ADD_FAILURE() << "manifest line with too few fields: " << line;
            continue;
        }
        lines.push_back({fields[0], fields[1], fields[2], fields[3],
                         static_cast<std::uint32_t>(std::stoul(fields[4])), fields[5]});
    }
    return lines;
}

// Only a return of 1 counts as success. On failure the outputs must still be null and zero, so a
// caller has nothing to free.
std::optional<Bytes> extractFrom(const std::string& archive, const std::string& entry,
                                 const char* password) {
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    if (extractArchiveEntry(&data, &size, entry.c_str(), archive.c_str(), password) != 1) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        return std::nullopt;
    }
    // The buffer belongs to the caller and is released with free, so the bytes are copied out
    // first.
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

class RealArchives : public testing::Test {
protected:
    // A skip or a fatal failure here keeps the test body from running, so the tests may rely on a
    // non-empty manifest.
    void SetUp() override {
        folder = sharedRarFolder();
        if (folder.empty()) {
            GTEST_SKIP() << "the real test archives (GRUMBLEFERN_SHARED/testdata/rar) are absent";
        }
        manifest = readManifest(folder);
        ASSERT_FALSE(manifest.empty());
    }

    std::string folder;
    std::vector<ManifestLine> manifest;
};

TEST_F(RealArchives, EveryManifestEntry) {
    for (const ManifestLine& m : manifest) {
        SCOPED_TRACE(m.archive + " " + m.entry + " (" + m.what + ")");
        const auto got = extractFrom(folder + "/" + m.archive, m.entry,
                                     m.password.empty() ? nullptr : m.password.c_str());
        if (m.expected == "fail") {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value()) << archiveReader().failure();
        EXPECT_EQ(got->size(), m.size);
        EXPECT_EQ(sha256Hex(got->data(), got->size()), m.expected);
    }
}

// One input coded two ways that differ only in what a table set keeping the previous lengths
// finds past a one-channel audio set: other RAR readers find the older values there, and so
// does this reader. The packer's old coding (which took zeros) now reads as they read it.
TEST(TableReuseAfterAudio, LengthsPastAnAudioSetKeepTheirOlderValues) {
    const std::string folder = sharedTestData("rar-interop");
    if (folder.empty()) {
        GTEST_SKIP() << "the interop archives (GRUMBLEFERN_SHARED/testdata/rar-interop) are absent";
    }
    const auto got =
        extractFrom(folder + "/keep-rule-mixed-128k-m3.rar", "mixed-128k.bin", nullptr);
    ASSERT_TRUE(got.has_value()) << archiveReader().failure();
    EXPECT_EQ(got->size(), 131072u);
    EXPECT_EQ(sha256Hex(got->data(), got->size()),
              "fe93a581ef1f0f670d2f09677cb31cd9041146018bce5176ab27b78f105e4a7e");

    EXPECT_FALSE(extractFrom(folder + "/ours-mixed-128k-m3.rar", "mixed-128k.bin", nullptr));
    EXPECT_STREQ(archiveReader().failure(), "CRC mismatch");
}

TEST_F(RealArchives, EncryptedEntriesNeedTheRightPassword) {
    int encrypted = 0;
    for (const ManifestLine& m : manifest) {
        // Entries expected to fail would fail here too and prove nothing about the password.
        if (m.password.empty() || m.expected == "fail") {
            continue;
        }
        ++encrypted;
        // The cast gives the list one element type; a bare nullptr beside string literals would
        // not compile.
        for (const char* password : {"wrong", "", static_cast<const char*>(nullptr)}) {
            SCOPED_TRACE(m.archive + " " + m.entry + " with " +
                         (password ? password : "no password"));
            EXPECT_FALSE(extractFrom(folder + "/" + m.archive, m.entry, password).has_value());
        }
    }
    // Without this, a manifest with no usable encrypted entry would pass unnoticed.
    EXPECT_GT(encrypted, 0);
}

TEST_F(RealArchives, ListingShowsEveryEntry) {
    for (const ManifestLine& m : manifest) {
        ArchiveListing listing;
        const bool complete = listArchiveEntries((folder + "/" + m.archive).c_str(), listing);
        // rfind with position 0 tests for a prefix.
        if (m.archive.rfind("rar14", 0) == 0) {
            EXPECT_FALSE(complete); // the older layout has another marker
            continue;
        }
        SCOPED_TRACE(m.archive + " " + m.entry);
        ASSERT_TRUE(complete) << listing.error;
        bool seen = false;
        for (const ArchiveEntryInfo& e : listing.entries) {
            if (e.name == m.entry) {
                // The loop goes on after a match, so entries sharing a name must each have the
                // manifest's size.
                seen = true;
                EXPECT_EQ(e.header.unpackedSize, m.size);
            }
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(RealArchives, DamagedCopiesFailCleanly) {
    struct Case {
        const char* archive;
        const char* entry;
        const char* password;
        // Bytes between truncation lengths; 1 tries each length from empty up to one byte short of
        // the whole.
        std::size_t prefixStep;
        std::size_t flipStep; // bytes between flips; the flipped bit moves along the byte
    };
    const Case cases[] = {
        {"rar20-password-compressed.rar", "SECRET.TXT", "password", 1, 1},
        {"rar202-comment-psw.rar", "FILE2.TXT", "password", 1, 1},
        {"test_v2solid5.rar", "p5_solid.bin", nullptr, 211, 53},
        {"BoatModernEnglish-audio-text-unpack20.rar", "BoatModernEnglish.wav", nullptr, 1009, 211},
    };
    TempDir dir;
    const std::string copy = dir.file("damaged.rar");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const Bytes original = readFile(folder + "/" + c.archive);
        ASSERT_FALSE(original.empty());
        const auto expected = extractFrom(folder + "/" + c.archive, c.entry, c.password);
        ASSERT_TRUE(expected.has_value());
        for (std::size_t length = 0; length < original.size(); length += c.prefixStep) {
            dir.write("damaged.rar",
                      Bytes(original.begin(), original.begin() + static_cast<long>(length)));
            const auto got = extractFrom(copy, c.entry, c.password);
            // A damaged copy may still extract, but then its bytes must equal the original's.
            if (got.has_value()) {
                ASSERT_EQ(*got, *expected) << "prefix " << length;
            }
        }
        for (std::size_t byte = 0; byte < original.size(); byte += c.flipStep) {
            // Byte 10 gives bit 82, which is byte 10 again with mask 1 << 2. The steps are odd, so
            // successive flips go through all eight bit positions.
            const std::size_t bit = byte * 8 + byte % 8;
            Bytes flipped = original;
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            dir.write("damaged.rar", flipped);
            const auto got = extractFrom(copy, c.entry, c.password);
            if (got.has_value()) {
                ASSERT_EQ(*got, *expected) << "flipped bit " << bit;
            }
        }
    }
}

} // namespace
