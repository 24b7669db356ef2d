// Every file of a varied corpus, packed in every mode, comes back byte-exact through the
// project's archive reader, with the right password only; the audio mode is chosen for WAV
// files and codes them smaller than LZ; text and raw images pack at least as small as gzip -9.
#include "datafile/Unpacker.h"
#include "tests/datafile/TestArchive.h"
#include "tests/tools/archive/PackCorpus.h"
#include "tests/tools/archive/PackTestSupport.h"
#include "tools/archive/packer/StreamEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>

namespace {

using pack_corpus::CorpusFile;
using pack_test::Bytes;

// The corpus is built on the first call and then shared by the tests in this process. It is never
// changed or reordered, so index i names the same file each time; the tests depend on that when
// they pair reports[i] with sharedCorpus()[i].
const std::vector<CorpusFile>& sharedCorpus() {
    static const std::vector<CorpusFile> files = pack_corpus::corpus();
    return files;
}

// Entries keep the order of the files, which is what lets a report be matched to its file by
// index. Fields other than the name and the data keep their defaults.
std::vector<packer::ArchiveInput> inputsOf(const std::vector<CorpusFile>& files) {
    std::vector<packer::ArchiveInput> inputs;
    for (const CorpusFile& f : files) {
        packer::ArchiveInput in;
        in.storedName = f.name;
        in.data = f.data;
        inputs.push_back(in);
    }
    return inputs;
}

// A null password means an archive without encryption, and the same pointer is later handed to
// extract. The text in what becomes part of the test's name, so it must be unique among the modes
// and hold nothing but letters, digits and underscores.
struct Mode {
    const char* what;
    int level;
    bool solid;
    const char* password;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Mode.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Mode& mode, std::ostream* os) {
    *os << mode.what;
}

class RoundTrip : public ::testing::TestWithParam<Mode> {};

TEST_P(RoundTrip, EveryFileComesBackByteExact) {
    const Mode mode = GetParam();
    pack_test::TempFolder folder;
    const std::string archive = folder.file("corpus.rar");
    packer::PackOptions options;
    options.level = mode.level;
    options.solid = mode.solid;
    // A std::string must not be made from a null pointer, so a mode without a password passes an
    // empty one.
    options.password = mode.password != nullptr ? mode.password : "";
    std::vector<packer::EntryReport> reports;
    // The whole corpus goes into one archive, which the loop below reads again from its path for
    // each file. In the solid modes a late entry therefore has to be reached through the ones
    // packed before it.
    pack_test::writeFile(archive,
                         packer::buildArchive(inputsOf(sharedCorpus()), options, &reports));

    for (std::size_t i = 0; i < sharedCorpus().size(); ++i) {
        const CorpusFile& f = sharedCorpus()[i];
        SCOPED_TRACE(f.name);
        Bytes back;
        ASSERT_TRUE(pack_test::extract(archive, f.name, mode.password, back));
        // The comparison sits inside EXPECT_TRUE so that a failure prints the two sizes rather
        // than dumping both buffers.
        EXPECT_TRUE(back == f.data) << "size " << back.size() << " instead of " << f.data.size();
        if (mode.level == 0) {
            EXPECT_EQ(reports[i].method, 0x30);
        }
        if (mode.password != nullptr) {
            // Encrypted data is padded to whole 16-byte cipher blocks, so 17 stored bytes take up
            // 32. An empty entry of size 0 passes as well.
            EXPECT_EQ(reports[i].packedSize % 16, 0u);
            // Empty files are exempt: there is no data to decrypt, so the check passes whatever
            // extract returns. These calls reuse back, so they have to come after the comparison
            // with the original.
            EXPECT_FALSE(pack_test::extract(archive, f.name, "wrong password", back) &&
                         !f.data.empty());
            // No password and an empty password are different inputs to extract, and both must
            // fail on an encrypted entry.
            EXPECT_FALSE(pack_test::extract(archive, f.name, nullptr, back) && !f.data.empty());
            EXPECT_FALSE(pack_test::extract(archive, f.name, "", back) && !f.data.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RoundTrip,
    ::testing::Values(Mode{"stored", 0, false, nullptr}, Mode{"level1", 1, false, nullptr},
                      Mode{"level2", 2, false, nullptr}, Mode{"level3", 3, false, nullptr},
                      Mode{"level4", 4, false, nullptr}, Mode{"level5", 5, false, nullptr},
                      Mode{"solid", 3, true, nullptr}, Mode{"encrypted", 3, false, "Rb7u"},
                      Mode{"storedEncrypted", 0, false, "a longer pass phrase of 33 chars"},
                      Mode{"allTogether", 5, true, "s3cret pass"}),
    [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.what); });

TEST(PackerChoices, IncompressibleAndTinyEntriesAreStoredOutsideSolidArchives) {
    std::vector<packer::EntryReport> reports;
    packer::PackOptions options;
    options.level = 5;
    packer::buildArchive(inputsOf(sharedCorpus()), options, &reports);
    for (std::size_t i = 0; i < sharedCorpus().size(); ++i) {
        const CorpusFile& f = sharedCorpus()[i];
        SCOPED_TRACE(f.name);
        // These are matched by corpus name. A new corpus file that does not compress has to be
        // added here, or the test will expect method 0x35 for it.
        const bool shouldStore =
            f.name == "random.bin" || f.name == "empty.txt" || f.name == "one.bin";
        EXPECT_EQ(reports[i].method, shouldStore ? 0x30 : 0x35);
        if (!shouldStore) {
            EXPECT_LT(reports[i].packedSize, f.data.size());
        }
    }
}

TEST(PackerChoices, AudioModeCodesWavFilesSmallerThanLz) {
    for (const CorpusFile& f : sharedCorpus()) {
        if (!f.audio) {
            continue;
        }
        SCOPED_TRACE(f.name);
        // One encoder does both runs on the same input and at the same level, so the audio choice
        // is the one thing that differs between the two sizes.
        packer::StreamEncoder encoder(3);
        const std::size_t chosen =
            encoder.encode(f.data.data(), f.data.size(), false, false).size();
        // Copied before the second encode, because lastStats describes the latest run and the LZ
        // run would replace the figures checked below.
        const packer::EncodeStats stats = encoder.lastStats();
        // The false in fifth place turns the audio mode off; the call above leaves that argument
        // at its default.
        const std::size_t lzOnly =
            encoder.encode(f.data.data(), f.data.size(), false, false, false).size();
        // Nine tenths leaves room for some bytes coded another way. Multiplying first keeps the
        // rounding small: 1005 bytes give 9045 / 10 = 904, while dividing first would give 900.
        EXPECT_GE(stats.audioBytes, f.data.size() * 9 / 10) << "audio-coded bytes";
        EXPECT_LT(chosen, lzOnly);
        std::printf("%-20s %7zu bytes: audio mode %6zu, LZ only %6zu\n", f.name.c_str(),
                    f.data.size(), chosen, lzOnly);
    }
}

TEST(PackerChoices, TextAndRawImagesPackAtLeastAsSmallAsGzip9) {
    std::vector<CorpusFile> part;
    for (const CorpusFile& f : sharedCorpus()) {
        if (f.textOrImage) {
            part.push_back(f);
        }
    }
    pack_test::TempFolder folder;
    std::size_t gzipBytes = 0;
    for (const CorpusFile& f : part) {
        // The same path is rewritten for each file. With -c gzip writes to the pipe and leaves its
        // input in place, so no .gz files pile up in the folder.
        const std::string path = folder.file("plain.bin");
        pack_test::writeFile(path, f.data);
        std::FILE* pipe = ::popen(("gzip -9 -c '" + path + "' 2>/dev/null").c_str(), "r");
        // A null pipe means that no shell could be started. A gzip that is not installed still
        // gives a valid pipe and shows up in the exit status below.
        ASSERT_NE(pipe, nullptr);
        char chunk[4096];
        std::size_t got = 0;
        std::size_t total = 0;
        // The output is counted and dropped. It must be read to its end before pclose, or gzip
        // could be stopped by a closed pipe and look as if it had failed.
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            total += got;
        }
        // pclose waits for the command and returns its status, which is nonzero when the shell
        // finds no gzip. Even an empty input yields a gzip header and trailer, so a total of 0
        // also means that gzip did not do its work.
        if (::pclose(pipe) != 0 || total == 0) {
            GTEST_SKIP() << "gzip is not available";
        }
        gzipBytes += total;
    }
    packer::PackOptions options;
    options.level = 5;
    // All files share one archive, and its size includes the archive's own headers, just as
    // gzipBytes includes one gzip header and trailer per file.
    const std::size_t archiveBytes = packer::buildArchive(inputsOf(part), options).size();
    std::printf("text and raw images: archive %zu bytes, gzip -9 %zu bytes\n", archiveBytes,
                gzipBytes);
    EXPECT_LE(archiveBytes, gzipBytes);
}

} // namespace

namespace {

// The entry decoded with the lengths past a table set read as `rule` says.
Bytes decodeUnder(const Bytes& packed, std::size_t size, Unpacker::UnsetLengths rule) {
    testing_archive::MemorySource source(packed);
    // make_unique fills the window with zeros, and both it and the unpacker are new for each call,
    // so nothing from one decode can help the next.
    const auto window = std::make_unique<std::uint8_t[]>(kWindowSize);
    Unpacker unpacker;
    unpacker.setUnsetLengths(rule);
    Unpacker::Entry entry;
    entry.unpackedSize = static_cast<std::uint32_t>(size);
    Bytes out;
    VectorSink sink(out);
    // An ASSERT cannot be used in a function that returns a value. After a failure the bytes
    // decoded so far are returned, and the caller's comparison reports the mismatch too.
    EXPECT_TRUE(unpacker.unpackEntry(window.get(), source, entry, &sink)) << unpacker.failure();
    return out;
}

// 16 KiB pieces of 8-bit mono sound, text, a picture and noise in a random order: LZ and
// one-channel audio blocks take turns.
Bytes mixedFile(std::uint32_t seed) {
    const Bytes sound = pack_corpus::wav(1, 8, 22050, 3.0, seed);
    const Bytes words = pack_corpus::text(64 * 1024, seed);
    const Bytes picture = pack_corpus::rawRgba(128, 128, seed);
    const Bytes noise = pack_corpus::randomBytes(64 * 1024, seed);
    const Bytes* pieces[] = {&sound, &words, &picture, &noise};
    // The raw generator output is fixed by the C++ standard, while the library's distributions may
    // differ between implementations. Taking remainders of it keeps the choices for a seed the
    // same everywhere.
    std::mt19937 rng(seed);
    Bytes out;
    for (int i = 0; i < 12; ++i) {
        const Bytes& piece = *pieces[rng() % 4];
        // The start is 64, 16448 or 32832, so a piece ends at 49216 at the latest, inside the 64
        // KiB of text and noise. The 64 bytes skipped keep the header at the start of the WAV data
        // out of the mix.
        const std::size_t at = 64 + (rng() % 3) * 16 * 1024;
        out.insert(out.end(), piece.begin() + static_cast<std::ptrdiff_t>(at),
                   piece.begin() + static_cast<std::ptrdiff_t>(at + 16 * 1024));
    }
    return out;
}

} // namespace

// Whether the lengths past a shorter table set keep their older values (other RAR readers) or
// read as zeros, every stream the packer writes decodes to the same bytes.
TEST(PackerChoices, StreamsReadTheSameWhateverLengthsPastAShorterSetHold) {
    std::vector<Bytes> inputs;
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        inputs.push_back(mixedFile(seed));
    }
    // An empty result means the shared data is not there; the test then runs on the sixteen
    // generated files alone.
    const std::string interop = testing_archive::sharedTestData("rar-interop");
    if (!interop.empty()) {
        inputs.push_back(testing_archive::readFile(interop + "/mixed-128k.bin"));
    }
    for (int level : {1, 3, 5}) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", input " << i);
            packer::StreamEncoder encoder(level);
            const Bytes packed = encoder.encode(inputs[i].data(), inputs[i].size(), false, false);
            // The two decodes differ in nothing but the rule. A stream that used a length its
            // tables had not set would come out wrong under at least one of them.
            EXPECT_TRUE(decodeUnder(packed, inputs[i].size(), Unpacker::UnsetLengths::KeepOlder) ==
                        inputs[i]);
            EXPECT_TRUE(decodeUnder(packed, inputs[i].size(), Unpacker::UnsetLengths::Zero) ==
                        inputs[i]);
        }
    }
}

// The codes of one table set are held until its tables are written: a long run of blocks that
// would share one set is cut into sets of a bounded size, and the stream still reads back.
TEST(PackerChoices, LongRunsOfLikeBlocksAreCutIntoBoundedTableSets) {
    const Bytes noise = pack_corpus::randomBytes(3u << 20, 21); // about one literal code a byte
    packer::StreamEncoder encoder(1);
    // With the audio mode off, noise leaves nothing but LZ blocks that look alike, so likeness
    // alone would never call for a new table set.
    const Bytes packed = encoder.encode(noise.data(), noise.size(), false, false, false);
    // The count is exact, so it depends on both the encoder's bound and the 3145728 bytes of
    // input. A change to either may need a new number here.
    EXPECT_EQ(encoder.lastStats().tableSets, 2);
    EXPECT_TRUE(decodeUnder(packed, noise.size(), Unpacker::UnsetLengths::KeepOlder) == noise);
}
