// Packing speed and size. Before the Google Benchmark runs, prints a table for the text and
// raw-image part of the packer's test corpus: the archive at each level, gzip -9 and xz -6
// (each tool run on the same bytes, one process per file), sizes and MB/s of input per CPU
// second (the packer's own CPU time; the tools' CPU time as their processes report it), so a
// busy machine skews neither side. BM_PackTextAndImages/level and BM_PackAudio/level give the
// packer's MB/s.
#include "tests/tools/archive/PackCorpus.h"
#include "tools/archive/packer/ArchiveWriter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Copies the chosen corpus files into packer inputs in corpus order. The filter is a plain
// function pointer, so the lambdas passed to it can't capture anything.
std::vector<packer::ArchiveInput> inputsWhere(bool (*keep)(const pack_corpus::CorpusFile&)) {
    std::vector<packer::ArchiveInput> inputs;
    for (const pack_corpus::CorpusFile& f : pack_corpus::corpus()) {
        if (keep(f)) {
            packer::ArchiveInput in;
            in.storedName = f.name;
            in.data = f.data;
            inputs.push_back(std::move(in));
        }
    }
    return inputs;
}

// Built on first use and then shared by the printed table and the benchmark, so both measure the
// same bytes.
const std::vector<packer::ArchiveInput>& textAndImages() {
    static const auto inputs =
        inputsWhere([](const pack_corpus::CorpusFile& f) { return f.textOrImage; });
    return inputs;
}

const std::vector<packer::ArchiveInput>& audio() {
    static const auto inputs =
        inputsWhere([](const pack_corpus::CorpusFile& f) { return f.audio; });
    return inputs;
}

std::size_t totalSize(const std::vector<packer::ArchiveInput>& inputs) {
    std::size_t n = 0;
    for (const auto& in : inputs) {
        n += in.data.size();
    }
    return n;
}

void packLevel(benchmark::State& state, const std::vector<packer::ArchiveInput>& inputs) {
    packer::PackOptions options;
    options.level = static_cast<int>(state.range(0));
    std::size_t packed = 0;
    for (auto _ : state) {
        packed = packer::buildArchive(inputs, options).size();
        benchmark::DoNotOptimize(packed);
    }
    // Throughput counts input bytes, so levels that pack to different sizes stay comparable. The
    // packed size is reported separately, as the last iteration left it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * totalSize(inputs)));
    state.counters["packed_bytes"] = static_cast<double>(packed);
}

void BM_PackTextAndImages(benchmark::State& state) {
    packLevel(state, textAndImages());
}
BENCHMARK(BM_PackTextAndImages)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

void BM_PackAudio(benchmark::State& state) {
    packLevel(state, audio());
}
BENCHMARK(BM_PackAudio)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// User plus system time, with microseconds scaled to seconds: 1 s and 250000 µs of user time plus
// 500000 µs of system time give 1.75. For children, the system counts only those that have ended
// and been waited for.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Total compressed bytes and seconds of `tool` run on each file; false when it can't be run.
bool runTool(const std::string& tool, const std::vector<std::string>& files, std::size_t& bytes,
             double& seconds) {
    // On failure the byte count may be partial and the seconds are not set, so callers may use
    // both only after true.
    bytes = 0;
    const double start = cpuSeconds(RUSAGE_CHILDREN);
    for (const std::string& file : files) {
        // With -c the tool writes to standard output, which leaves the input file in place and
        // lets the output be counted without storing it. Error text is dropped, as failure shows
        // in the exit status.
        const std::string command = tool + " -c '" + file + "' 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return false;
        }
        char chunk[1 << 14];
        std::size_t got = 0;
        // Reads to the end of the output, so the tool never stalls on a full pipe and can finish
        // normally.
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            bytes += got;
        }
        // A missing tool shows up here rather than at popen, because the shell starts anyway and
        // then exits with a non-zero status. This wait also adds the tool's CPU time to the
        // children's total read below.
        if (::pclose(pipe) != 0) {
            return false;
        }
    }
    seconds = cpuSeconds(RUSAGE_CHILDREN) - start;
    return true;
}

void printComparison() {
    const auto& inputs = textAndImages();
    const double mb = static_cast<double>(totalSize(inputs)) / 1e6;
    std::printf("Text and raw images: %zu files, %zu bytes\n", inputs.size(), totalSize(inputs));
    std::printf("%-22s %10s %8s %8s\n", "packer", "bytes", "ratio", "MB/s");
    for (int level = 1; level <= 5; ++level) {
        packer::PackOptions options;
        options.level = level;
        const double start = cpuSeconds(RUSAGE_SELF);
        const std::size_t size = packer::buildArchive(inputs, options).size();
        const double s = cpuSeconds(RUSAGE_SELF) - start;
        // The ratio is packed size over input size, so smaller is better: 25 MB from 100 MB prints
        // 0.250.
        std::printf("grumblefern-archive -m%d %9zu %8.3f %8.2f\n", level, size,
                    static_cast<double>(size) / (mb * 1e6), mb / s);
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pack-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> files;
    // The tools need real files, so each input is written out under a plain number, f0, f1 and so
    // on, which needs no subfolders whatever the stored name holds.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string path = (dir / ("f" + std::to_string(i))).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(inputs[i].data.data()),
                   static_cast<std::streamsize>(inputs[i].data.size()));
        files.push_back(path);
    }
    for (const char* tool : {"gzip -9", "xz -6"}) {
        std::size_t size = 0;
        double s = 0;
        if (runTool(tool, files, size, s)) {
            std::printf("%-22s %10zu %8.3f %8.2f\n", tool, size,
                        static_cast<double>(size) / (mb * 1e6), mb / s);
        } else {
            std::printf("%-22s (not available)\n", tool);
        }
    }
    std::filesystem::remove_all(dir);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // Comes before the argument check, so the table is printed whatever benchmark options are
    // given, even ones that are then rejected.
    printComparison();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
