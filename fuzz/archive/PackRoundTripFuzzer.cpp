// Fuzzed bytes become the files of an archive, packed with options taken from the first byte;
// the archive reader must return every file byte-exact, in one pass over the archive, and one
// file chosen by the input also when looked up by its name.
//   byte 0: bits 0-2 level (6, 7 read as 3 and 5), bit 3 solid, bit 4 encrypted, bits 5-7
//   the file looked up by name; byte 1: number of files (1..8); the rest is cut into that many
//   files by the following bytes' values, the last file taking what is left.
// The packer has no ground to refuse any of these files, so a refusal ends the run with the
// reason it gives.
// The archive lives in memory; inputs are held to 4 KiB, whatever length the command line
// allows: the packer's corners (block choices, table reuse, solid continuation, cipher padding)
// show in a few KiB, and a longer input would only be passed over.
#include "datafile/ArchiveReader.h"
#include "fuzz/support/InputLength.h"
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

// The options byte 0 asks for: one level, solid or not, encrypted or not per input, so that
// every combination is reached across inputs.
packer::PackOptions optionsFor(std::uint8_t choice) {
    packer::PackOptions options;
    const int level = choice & 7;
    options.level = level == 6 ? 3 : level == 7 ? 5 : level;
    options.solid = (choice & 8) != 0;
    if (choice & 16) {
        options.password = kPassword;
    }
    return options;
}

// The files of the input: byte 1 gives their number, each but the last is preceded by a byte
// choosing its length, the last takes what is left.
std::vector<packer::ArchiveInput> filesOf(const std::uint8_t* data, std::size_t size) {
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
    return inputs;
}

// The packer has no ground to refuse these files (short distinct names, a valid password,
// small sizes): a refusal is a fault, reported with the reason the packer gives.
std::vector<std::uint8_t> pack(const std::vector<packer::ArchiveInput>& inputs,
                               const packer::PackOptions& options) {
    try {
        return packer::buildArchive(inputs, options);
    } catch (const std::string& reason) {
        std::fprintf(stderr, "packer refused %zu files (level %d, solid %d, encrypted %d): %s\n",
                     inputs.size(), options.level, options.solid ? 1 : 0,
                     options.password.empty() ? 0 : 1, reason.c_str());
        std::abort();
    }
}

// Every file must come back byte-exact, in order, in one walk over the archive.
void checkWalk(const std::vector<packer::ArchiveInput>& inputs, const packer::PackOptions& options,
               const char* password) {
    Checker checker(inputs, options);
    if (!archiveReader().extractAll(checker, archiveFile().path(), password) ||
        checker.seen() != inputs.size()) {
        lost(inputs[checker.seen() < inputs.size() ? checker.seen() : 0].storedName, options,
             "at all");
    }
}

// The file must come back byte-exact when looked up by its name alone.
void checkByName(const packer::ArchiveInput& in, const packer::PackOptions& options,
                 const char* password) {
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
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::limitInputLength(argc, argv, kMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) {
        return 0;
    }
    const packer::PackOptions options = optionsFor(data[0]);
    const std::vector<packer::ArchiveInput> inputs = filesOf(data, size);
    const std::vector<std::uint8_t> archive = pack(inputs, options);
    archiveFile().set(archive.data(), archive.size());
    const char* password = options.password.empty() ? nullptr : kPassword;
    checkWalk(inputs, options, password);
    checkByName(inputs[(data[0] >> 5) % inputs.size()], options, password);
    return 0;
}
