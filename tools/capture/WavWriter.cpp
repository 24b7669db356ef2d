// RIFF/WAVE with one PCM format chunk and one data chunk, little-endian throughout.
#include "tools/capture/WavWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace capture {

namespace {

// Writes interleaved 16-bit samples to disk behind a 44-byte header whose sizes are known only at
// the end. The constructor puts down a header for zero data, write() appends samples and counts
// their bytes in dataBytes, and close() returns to the start and writes the header again with the
// final count. So close() has to follow the last write(); the destructor alone leaves the header
// saying zero data.
constexpr std::uint32_t kSampleRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint32_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
constexpr std::uint32_t kHeaderSize = 44;
// Leaves room for the header, so the RIFF size, dataBytes + 36, still fits its 32-bit field.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderSize;

void putLittleEndian(unsigned char* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::array<unsigned char, kHeaderSize> makeHeader(std::uint32_t dataBytes) {
    std::array<unsigned char, kHeaderSize> header{};
    std::memcpy(&header[0], "RIFF", 4);
    // The RIFF size leaves out its own tag and size field, 8 bytes: one frame of 4 data bytes
    // gives 40.
    putLittleEndian(&header[4], dataBytes + kHeaderSize - 8, 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    putLittleEndian(&header[16], 16, 4); // format chunk size
    putLittleEndian(&header[20], 1, 2);  // PCM
    putLittleEndian(&header[22], kChannels, 2);
    putLittleEndian(&header[24], kSampleRate, 4);
    putLittleEndian(&header[28], kSampleRate * kBytesPerFrame, 4);
    putLittleEndian(&header[32], kBytesPerFrame, 2);
    putLittleEndian(&header[34], kBitsPerSample, 2);
    std::memcpy(&header[36], "data", 4);
    putLittleEndian(&header[40], dataBytes, 4);
    return header;
}

} // namespace

WavWriter::WavWriter(const std::string& path) : path(path) {
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
        throw "cannot create " + path + ": " + std::strerror(errno);
    }
    const auto header = makeHeader(0);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        throw "cannot write " + path;
    }
}

WavWriter::~WavWriter() {
    if (file) {
        std::fclose(file);
    }
}

void WavWriter::write(const std::int16_t* samples, std::size_t frames) {
    const std::uint64_t bytes = std::uint64_t(frames) * kBytesPerFrame;
    // Tested before any of this block is written, so a block that is too long adds nothing to the
    // file.
    if (dataBytes + bytes > kMaxDataBytes) {
        throw "the sound is too long for a WAV file: " + path;
    }
    unsigned char buffer[4096];
    std::size_t written = 0;
    const std::size_t count = frames * kChannels;
    while (written < count) {
        const std::size_t chunk = std::min<std::size_t>(count - written, sizeof buffer / 2);
        for (std::size_t i = 0; i < chunk; ++i) {
            // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF
            // whatever the machine's byte order.
            putLittleEndian(&buffer[2 * i], static_cast<std::uint16_t>(samples[written + i]), 2);
        }
        if (std::fwrite(buffer, 2, chunk, file) != chunk) {
            throw "cannot write " + path;
        }
        written += chunk;
    }
    dataBytes += bytes;
}

void WavWriter::close() {
    if (!file) {
        return;
    }
    const auto header = makeHeader(static_cast<std::uint32_t>(dataBytes));
    const bool ok = std::fseek(file, 0, SEEK_SET) == 0 &&
                    std::fwrite(header.data(), 1, header.size(), file) == header.size();
    // The file is closed even when the header failed, and the pointer is cleared before the throw
    // so that the destructor cannot close it twice.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!ok || !closed) {
        throw "cannot write " + path;
    }
}

} // namespace capture
