// Fuzzed bytes become the files of an archive, packed with options taken from the first byte;
// the archive reader must return every file byte-exact, in one pass over the archive, and one
// file chosen by the input also when looked up by its name.
//   byte 0: bits 0-2 level (6, 7 read as 3 and 5), bit 3 solid, bit 4 encrypted, bits 5-7
//   the file looked up by name; byte 1: number of files (1..8); the rest is cut into that many
//   files by the following bytes' values, the last file taking what is left.
// The archive lives in memory; inputs over 4 KiB are passed over: the packer's corners (block
// and segment choices, table reuse, solid continuation, cipher padding) show in a few KiB.
#include "datafile/ArchiveReader.h"
#include "fuzz/support/MemoryFile.h"
#include "tools/archive/packer/ArchiveWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 1 << 12;
// Short: the key set-up costs in proportion to the password's length.
constexpr const char* kPassword = "fz";

fuzzsupport::MemoryFile& archiveFile() {
    static fuzzsupport::MemoryFile file("pack-round-trip.rar");
    return file;
}

[[noreturn]] void lost(const std::string& name, const packer::PackOptions& options,
                       const char* how) {
    std::fprintf(stderr, "entry %s did not come back %s (level %d, solid %d, encrypted %d)\n",
                 name.c_str(), how, options.level, options.solid ? 1 : 0,
                 options.password.empty() ? 0 : 1);
    std::abort();
}

// Takes every entry of the walk in turn and compares it with the file packed under its name.
class Checker final : public EntryVisitor {
public:
    Checker(const std::vector<packer::ArchiveInput>& inputs, const packer::PackOptions& options)
        : inputs_(inputs), options_(options) {}

    EntrySink* open(const std::string& name, const BlockHeader&) override {
        if (next_ >= inputs_.size() || name != inputs_[next_].storedName) {
            lost(name, options_, "in its place");
        }
        bytes_.clear();
        return &sink_;
    }

    void close(const char* failure) override {
        const packer::ArchiveInput& in = inputs_[next_++];
        if (failure != nullptr || bytes_ != in.data) {
            lost(in.storedName, options_, "in the walk");
        }
    }

    std::size_t seen() const { return next_; }

private:
    const std::vector<packer::ArchiveInput>& inputs_;
    const packer::PackOptions& options_;
    std::vector<std::uint8_t> bytes_;
    VectorSink sink_{bytes_};
    std::size_t next_ = 0;
};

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
    archiveFile().set(archive.data(), archive.size());
    const char* password = options.password.empty() ? nullptr : kPassword;

    Checker checker(inputs, options);
    if (!archiveReader().extractAll(checker, archiveFile().path(), password) ||
        checker.seen() != inputs.size()) {
        lost(inputs[checker.seen() < inputs.size() ? checker.seen() : 0].storedName, options,
             "at all");
    }

    const packer::ArchiveInput& in = inputs[(data[0] >> 5) % inputs.size()];
    unsigned char* out = nullptr;
    std::uint32_t outSize = 0;
    const int found =
        extractArchiveEntry(&out, &outSize, in.storedName.c_str(), archiveFile().path(), password);
    const bool same = found == 1 && outSize == in.data.size() &&
                      (outSize == 0 || std::equal(in.data.begin(), in.data.end(), out));
    std::free(out);
    if (!same) {
        lost(in.storedName, options, "by name");
    }
    return 0;
}
