// Extraction speed on archives the packer writes, made once before the runs: a 32 MiB text
// entry at -m3 (LZ), a 21 MB 16-bit stereo WAV (audio mode), the same 32 MiB stored, each
// through extractArchiveEntry (the data file layer's interface); and a solid archive of 1,000
// small files, all extracted in one pass. Throughput is bytes per second of output.
#include "datafile/ArchiveReader.h"
#include "tests/tools/archive/PackCorpus.h"
#include "tools/archive/packer/ArchiveWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What one benchmark needs of a finished archive. The byte count is the unpacked total of all
// inputs, which the throughput figures use, while the entry name is that of the first input only.
struct Made {
    std::string path;
    std::string entry;
    std::uint64_t bytes;
};

// The process id in the name keeps two runs at once out of each other's archives. The path is
// fixed on the first call, and creating a folder that already exists does nothing, so every caller
// can simply ask for it.
std::filesystem::path folder() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("extract-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Packs in memory, then writes the result out. The inputs must not be empty, because the first one
// names the entry.
Made make(const char* file, std::vector<packer::ArchiveInput> inputs, int level, bool solid) {
    packer::PackOptions options;
    options.level = level;
    options.solid = solid;
    const std::vector<std::uint8_t> bytes = packer::buildArchive(inputs, options);
    const std::string path = (folder() / file).string();
    // The temporary stream closes at the end of this statement, so the whole archive is on disk
    // before its path is handed out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::uint64_t total = 0;
    for (const auto& in : inputs) {
        total += in.data.size();
    }
    return {path, inputs.front().storedName, total};
}

packer::ArchiveInput input(std::string name, std::vector<std::uint8_t> data) {
    packer::ArchiveInput in;
    in.storedName = std::move(name);
    in.data = std::move(data);
    return in;
}

// The first call builds all three archives, whichever kind it asks for, and later calls reuse
// them.
const Made& large(int kind) {
    static const Made lz =
        make("lz.rar", {input("text.bin", pack_corpus::text(32u << 20, 1))}, 3, false);
    static const Made audio =
        make("audio.rar", {input("music.wav", pack_corpus::wav(2, 16, 44100, 119.0, 2))}, 1, false);
    static const Made stored =
        make("stored.rar", {input("text.bin", pack_corpus::text(32u << 20, 1))}, 0, false);
    return kind == 0 ? lz : kind == 1 ? audio : stored;
}

const Made& solidSmallFiles() {
    static const Made solid = [] {
        std::vector<packer::ArchiveInput> inputs;
        // Sizes run from 1000 to 7999 bytes in a scattered order: file 0 has 1000 bytes, file 1
        // has 1000 + 919 = 1919.
        for (std::uint32_t i = 0; i < 1000; ++i) {
            inputs.push_back(input("small\\f" + std::to_string(i) + ".txt",
                                   pack_corpus::text(1000 + (i * 7919) % 7000, i)));
        }
        return make("solid.rar", std::move(inputs), 1, true);
    }();
    return solid;
}

// BM_ExtractLargeEntry/0: LZ, /1: audio, /2: stored.
void BM_ExtractLargeEntry(benchmark::State& state) {
    // Fetched ahead of the loop so that packing stays out of the measured time.
    const Made& m = large(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        if (extractArchiveEntry(&data, &size, m.entry.c_str(), m.path.c_str(), nullptr) != 1) {
            state.SkipWithError(archiveReader().failure());
            return;
        }
        benchmark::DoNotOptimize(data);
        // Each successful extraction leaves a buffer that the caller must free, here within the
        // timed loop.
        std::free(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes));
}
BENCHMARK(BM_ExtractLargeEntry)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Counts every entry's bytes and keeps none.
class Discard final : public EntrySink, public EntryVisitor {
public:
    bool begin(std::uint32_t, std::uint32_t) override { return true; }
    bool put(const std::uint8_t*, std::size_t count) override {
        bytes += count;
        return true;
    }
    const char* failure() const override { return ""; }
    // Every entry gets this same object as its sink, so the byte count runs on across the whole
    // archive.
    EntrySink* open(const std::string&, const BlockHeader&) override { return this; }
    // One failed entry marks the whole pass as failed, and a later good one doesn't clear it.
    void close(const char* failure) override { failed = failed || failure != nullptr; }

    std::uint64_t bytes = 0;
    bool failed = false;
};

void BM_SolidExtractAll(benchmark::State& state) {
    const Made& m = solidSmallFiles();
    for (auto _ : state) {
        // A new object for each pass starts the count at zero, as the comparison with the expected
        // total needs.
        Discard discard;
        if (!archiveReader().extractAll(discard, m.path.c_str(), nullptr) || discard.failed ||
            discard.bytes != m.bytes) {
            state.SkipWithError("extraction failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.bytes));
}
BENCHMARK(BM_SolidExtractAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the last benchmark has read its archive. The early return above needs no such
    // step, since archives are made only once a benchmark runs.
    std::filesystem::remove_all(folder());
    return 0;
}
