// Writes the inputs of the packer's memory and CPU figures (bench/archive/pack-memory.sh) into
// a folder: mixed.bin, 32 MiB of 16 KiB pieces of 8-bit sound, 16-bit stereo sound, text, a raw
// picture and noise in a random order (LZ and audio blocks take turns), and music.wav, the
// 21 MB 16-bit stereo WAV the extraction benchmark uses.
//   archive_pack_data FOLDER
#include "tests/tools/archive/PackCorpus.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr std::size_t kPiece = 16 * 1024;
constexpr std::size_t kMixedSize = 32u << 20;

pack_corpus::Bytes mixed() {
    const pack_corpus::Bytes pieces[] = {
        pack_corpus::wav(1, 8, 22050, 6.0, 1),   pack_corpus::wav(2, 16, 44100, 1.5, 2),
        pack_corpus::text(256 * 1024, 3),        pack_corpus::rawRgba(256, 256, 4),
        pack_corpus::randomBytes(256 * 1024, 5),
    };
    std::mt19937 rng(6);
    pack_corpus::Bytes out;
    out.reserve(kMixedSize);
    while (out.size() < kMixedSize) {
        const pack_corpus::Bytes& piece = pieces[rng() % 5];
        const std::size_t at = 64 + (rng() % (piece.size() / kPiece - 1)) * kPiece;
        out.insert(out.end(), piece.begin() + static_cast<std::ptrdiff_t>(at),
                   piece.begin() + static_cast<std::ptrdiff_t>(at + kPiece));
    }
    return out;
}

bool write(const std::string& path, const pack_corpus::Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: archive_pack_data FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    if (!write(folder + "/mixed.bin", mixed()) ||
        !write(folder + "/music.wav", pack_corpus::wav(2, 16, 44100, 119.0, 2))) {
        std::fprintf(stderr, "archive_pack_data: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
