// Speed of the archive reader's parts: CRC-32 beside zlib's on the same buffer, LZ and audio
// decoding of the largest entries of the real test archives, the cipher, and a lookup of the
// last entry of a solid archive. Throughput is reported as bytes per second of output.
#include "datafile/ArchiveCipher.h"
#include "datafile/ArchiveReader.h"
#include "datafile/Crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Measures two kinds of work: loops over buffers in memory for the checksums and the cipher, and
// complete lookups by path through lookupBench for the decoders. The checksum benchmarks share one
// generated buffer, so their throughputs compare directly. A lookup's time includes reading the
// archive and allocating the output, not just decoding.
constexpr std::size_t kCrcBufferSize = 16u << 20;

// Built on the first call, which both benchmarks make before their timed loops. The fixed seed
// gives the same bytes in every run.
const std::vector<unsigned char>& crcBuffer() {
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> b(kCrcBufferSize);
        std::uint32_t seed = 1;
        for (unsigned char& c : b) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // cycles. The first byte is 1015568748 >> 24 = 60.
            c = static_cast<unsigned char>(seed >> 24);
        }
        return b;
    }();
    return buffer;
}

// The result ends in a slash, so callers append the file name directly.
std::string rarFolder() {
    const char* shared = std::getenv("GRUMBLEFERN_SHARED");
    return std::string(shared ? shared : GRUMBLEFERN_DEFAULT_SHARED) + "/testdata/rar/";
}

void BM_Crc32(benchmark::State& state) {
    const auto& b = crcBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32Update(0xFFFFFFFFu, b.data(), b.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& b = crcBuffer();
    for (auto _ : state) {
        // zlib starts from 0 and does the inversions itself, hence the different first argument;
        // only the times are compared, not the results.
        benchmark::DoNotOptimize(crc32(0L, b.data(), static_cast<uInt>(b.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

// One lookup per iteration; the output bytes count toward the throughput.
void lookupBench(benchmark::State& state, const char* archive, const char* entry,
                 const char* password) {
    const std::string path = rarFolder() + archive;
    // An absent archive skips this benchmark with a message and lets the others run.
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("the real test archives are absent");
        return;
    }
    std::int64_t produced = 0;
    for (auto _ : state) {
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        // Any result but 1 counts as failure. After SkipWithError the loop must be left at once,
        // hence the return.
        if (extractArchiveEntry(&data, &size, entry, path.c_str(), password) != 1) {
            state.SkipWithError("lookup failed");
            return;
        }
        produced += size;
        // The caller owns the output and must free it each time, or memory would grow with the
        // iterations.
        std::free(data);
    }
    state.SetBytesProcessed(produced);
}

void BM_UnpackLZ(benchmark::State& state) {
    lookupBench(state, "BoatModernEnglish-regular-unpack20.rar", "BoatModernEnglish.wav", nullptr);
}
BENCHMARK(BM_UnpackLZ)->Unit(benchmark::kMicrosecond);

void BM_UnpackAudio(benchmark::State& state) {
    lookupBench(state, "BoatModernEnglish-audio-text-unpack20.rar", "BoatModernEnglish.wav",
                nullptr);
}
BENCHMARK(BM_UnpackAudio)->Unit(benchmark::kMicrosecond);

// In a solid archive an entry builds on those before it, so they must be decoded first. Only the
// last entry's bytes are counted, so the throughput is below the real decoding speed.
void BM_SolidLookupLast(benchmark::State& state) {
    lookupBench(state, "test_v2solid5.rar", "p5_solid.bin", nullptr);
}
BENCHMARK(BM_SolidLookupLast)->Unit(benchmark::kMicrosecond);

void BM_Decrypt(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(1u << 20, 0x5A);
    ArchiveCipher cipher;
    // The key set-up stays outside the timed loop.
    initArchiveKeys(cipher, "Rb7u");
    for (auto _ : state) {
        // Blocks are decrypted in place, so each pass works on the previous one's output. The
        // buffer's size must be a multiple of the block size, or the last call would run past its
        // end.
        for (std::size_t at = 0; at < buffer.size(); at += kArchiveCipherBlockSize) {
            decryptArchiveBlock(cipher, buffer.data() + at);
        }
        // Makes the compiler treat the buffer as read, so the decryption cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(BM_Decrypt)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to the main function that runs the registered benchmarks.
BENCHMARK_MAIN();
