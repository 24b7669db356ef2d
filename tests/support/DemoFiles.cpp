// The tests' content files: BMP writer, tone music, sync records, scratch folders.
#include "tests/support/DemoFiles.h"

#include "tests/support/VorbisTestFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace demo_files {

namespace {

// Appends the low byte first and drops anything above 16 bits. put32 is built on it, so the byte
// order of each multi-byte number in the BMP and sync files is settled here, whatever the host's
// own order.
void put16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

std::vector<unsigned char> solidBmp(int width, int height, std::uint32_t rgb) {
    // BMP rows take a multiple of four bytes, so the three bytes per pixel are rounded up: width 3
    // gives 9 + 3 = 12, masked to 12; width 16 gives 48 + 3 = 51, masked back to 48.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
    constexpr std::uint32_t kHeaderBytes = 14 + 40;
    std::vector<unsigned char> out;
    out.push_back('B');
    out.push_back('M');
    // The sizes are computed before any pixel is written and must match what the loops below
    // append: 16 by 12 gives 48 * 12 = 576 pixel bytes and a file of 630.
    put32(out, kHeaderBytes + pixelBytes);
    put32(out, 0);
    put32(out, kHeaderBytes);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);  // planes
    put16(out, 24); // bits per pixel
    put32(out, 0);  // no compression
    put32(out, pixelBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int y = 0; y < height; ++y) {
        std::uint32_t written = 0;
        for (int x = 0; x < width; ++x) {
            // BMP stores blue, green, red, so 0xRRGGBB goes out from its low byte up.
            out.push_back(static_cast<unsigned char>(rgb & 0xFF));
            out.push_back(static_cast<unsigned char>((rgb >> 8) & 0xFF));
            out.push_back(static_cast<unsigned char>((rgb >> 16) & 0xFF));
            written += 3;
        }
        // Fills the row up to rowBytes; without it the next row would start too early for a
        // decoder.
        for (; written < rowBytes; ++written) {
            out.push_back(0);
        }
    }
    return out;
}

std::vector<unsigned char> toneOgg(double seconds, const std::vector<Tone>& tones) {
    constexpr int kChannels = 2;
    constexpr long kRate = 44100;
    // A fraction of a frame is cut off.
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> samples(frames * kChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        double value = 0.0;
        for (const Tone& tone : tones) {
            // The sum is not clamped, so the caller keeps the amplitudes' total within full scale.
            value += tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.frequency *
                                               static_cast<double>(i) / kRate);
        }
        samples[i * kChannels] = samples[i * kChannels + 1] = static_cast<float>(value);
    }
    return testing_audio::encodeVorbis(samples, kChannels, kRate, 1.0f);
}

// Keys are written in the order given, without sorting; negative rows and values keep their two's
// complement bits. No keys gives an empty file.
std::vector<unsigned char> syncFile(const std::vector<SyncKey>& keys) {
    std::vector<unsigned char> out;
    for (const SyncKey& key : keys) {
        put32(out, static_cast<std::uint32_t>(key.row));
        put32(out, static_cast<std::uint32_t>(key.value));
        put32(out, key.interpolate ? 1u : 0u);
    }
    return out;
}

std::string syncFileName(const demo_content::TrackName& track) {
    char name[256];
    std::snprintf(name, sizeof name, demo_content::kSyncFilePattern, track.name, track.group);
    const std::string path = name;
    // Keeps what follows the last backslash. With none, rfind gives npos, and npos + 1 wraps to 0,
    // so the whole name stays.
    return path.substr(path.rfind('\\') + 1);
}

void writeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A file that cannot be opened reads as empty; unlike writeFile, this does not throw.
std::vector<unsigned char> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

ScratchFolder::ScratchFolder() : previous(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "grumblefern-app-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder's name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    folder = pattern;
    std::filesystem::current_path(folder);
}

ScratchFolder::~ScratchFolder() {
    // The error_code overloads keep the destructor from throwing when a step fails.
    std::error_code ignored;
    // Leaves the folder before removing it, so the process is not left in a deleted working
    // directory.
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(folder, ignored);
}

} // namespace demo_files
