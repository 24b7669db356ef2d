// Every file of a varied corpus, packed in every mode, comes back byte-exact through the
// project's archive reader, with the right password only; the audio mode is chosen for WAV
// files and codes them smaller than LZ; text and raw images pack at least as small as gzip -9.
#include "tests/tools/archive/PackCorpus.h"
#include "tests/tools/archive/PackTestSupport.h"
#include "tools/archive/packer/StreamEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

using pack_corpus::CorpusFile;
using pack_test::Bytes;

const std::vector<CorpusFile>& sharedCorpus() {
    static const std::vector<CorpusFile> files = pack_corpus::corpus();
    return files;
}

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

struct Mode {
    const char* what;
    int level;
    bool solid;
    const char* password;
};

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
    options.password = mode.password != nullptr ? mode.password : "";
    std::vector<packer::EntryReport> reports;
    pack_test::writeFile(archive,
                         packer::buildArchive(inputsOf(sharedCorpus()), options, &reports));

    for (std::size_t i = 0; i < sharedCorpus().size(); ++i) {
        const CorpusFile& f = sharedCorpus()[i];
        SCOPED_TRACE(f.name);
        Bytes back;
        ASSERT_TRUE(pack_test::extract(archive, f.name, mode.password, back));
        EXPECT_TRUE(back == f.data) << "size " << back.size() << " instead of " << f.data.size();
        if (mode.level == 0) {
            EXPECT_EQ(reports[i].method, 0x30);
        }
        if (mode.password != nullptr) {
            EXPECT_EQ(reports[i].packedSize % 16, 0u);
            EXPECT_FALSE(pack_test::extract(archive, f.name, "wrong password", back) &&
                         !f.data.empty());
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
        packer::StreamEncoder encoder(3);
        const std::size_t chosen =
            encoder.encode(f.data.data(), f.data.size(), false, false).size();
        const packer::EncodeStats stats = encoder.lastStats();
        const std::size_t lzOnly =
            encoder.encode(f.data.data(), f.data.size(), false, false, false).size();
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
        const std::string path = folder.file("plain.bin");
        pack_test::writeFile(path, f.data);
        std::FILE* pipe = ::popen(("gzip -9 -c '" + path + "' 2>/dev/null").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char chunk[4096];
        std::size_t got = 0;
        std::size_t total = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            total += got;
        }
        if (::pclose(pipe) != 0 || total == 0) {
            GTEST_SKIP() << "gzip is not available";
        }
        gzipBytes += total;
    }
    packer::PackOptions options;
    options.level = 5;
    const std::size_t archiveBytes = packer::buildArchive(inputsOf(part), options).size();
    std::printf("text and raw images: archive %zu bytes, gzip -9 %zu bytes\n", archiveBytes,
                gzipBytes);
    EXPECT_LE(archiveBytes, gzipBytes);
}

} // namespace
