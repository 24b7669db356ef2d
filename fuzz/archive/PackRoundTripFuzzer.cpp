// Fuzzed bytes become the files of an archive, packed with options taken from the first byte;
// the archive reader must return every file byte-exact.
//   byte 0: bits 0-2 level (6, 7 read as 3 and 5), bit 3 solid, bit 4 encrypted;
//   byte 1: number of files (1..8); the rest is cut into that many files by the following
//   bytes' values, the last file taking what is left.
#include "datafile/ArchiveReader.h"
#include "tools/archive/packer/ArchiveWriter.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Keeps each run to about a millisecond: the packer's corners (block and segment choices,
// table reuse, solid continuation, cipher padding) show within a few of its 16 KiB blocks.
constexpr std::size_t kMaxInput = 1 << 13;
constexpr const char* kPassword = "fuzz pass";

const std::string& archivePath() {
    static const std::string path = "/tmp/pack-round-trip-" + std::to_string(::getpid()) + ".rar";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) {
        return 0;
    }
    packer::PackOptions options;
    const int level = data[0] & 7;
    options.level = level == 6 ? 3 : level == 7 ? 5 : level;
    options.solid = (data[0] & 8) != 0;
    if (data[0] & 16) {
        options.password = kPassword;
    }
    const int files = 1 + data[1] % 8;
    std::vector<packer::ArchiveInput> inputs;
    std::size_t at = 2;
    for (int i = 0; i < files; ++i) {
        packer::ArchiveInput in;
        in.storedName = "dir\\file" + std::to_string(i);
        std::size_t take = size - at;
        if (i + 1 < files && at < size) {
            take = std::min<std::size_t>(size - at - 1, data[at] * 64u + data[at] % 7);
            ++at;
        }
        in.data.assign(data + at, data + at + take);
        at += take;
        inputs.push_back(std::move(in));
    }

    const std::vector<std::uint8_t> archive = packer::buildArchive(inputs, options);
    std::FILE* f = std::fopen(archivePath().c_str(), "wb");
    if (f == nullptr || std::fwrite(archive.data(), 1, archive.size(), f) != archive.size()) {
        std::abort();
    }
    std::fclose(f);
    for (const packer::ArchiveInput& in : inputs) {
        unsigned char* out = nullptr;
        std::uint32_t outSize = 0;
        const int found =
            extractArchiveEntry(&out, &outSize, in.storedName.c_str(), archivePath().c_str(),
                                options.password.empty() ? nullptr : kPassword);
        const bool same = found == 1 && outSize == in.data.size() &&
                          (outSize == 0 || std::equal(in.data.begin(), in.data.end(), out));
        std::free(out);
        if (!same) {
            std::fprintf(stderr, "entry %s did not come back (level %d, solid %d, encrypted %d)\n",
                         in.storedName.c_str(), options.level, options.solid ? 1 : 0,
                         options.password.empty() ? 0 : 1);
            std::abort();
        }
    }
    std::remove(archivePath().c_str());
    return 0;
}
