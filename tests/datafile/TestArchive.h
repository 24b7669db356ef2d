// Test helpers: hand-assembled RAR 2.0 bit streams (with simple fixed-length codes), archives
// built from blocks in memory, temporary files and a packed source over memory.
#pragma once

#include "datafile/ArchiveCipher.h"
#include "datafile/BitInput.h"
#include "datafile/Crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_archive {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline std::uint32_t crcOf(const Bytes& b) {
    return ~crc32Update(0xFFFFFFFFu, b.data(), b.size());
}

// Packed bytes handed over from memory, in slices of at most `slice` bytes per call.
class MemorySource : public PackedSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint32_t readPackedData(std::uint8_t* destination, std::uint32_t count) override {
        const std::size_t n = std::min<std::size_t>(count, bytes_.size() - at_);
        if (n > 0) {
            std::memcpy(destination, bytes_.data() + at_, n);
        }
        at_ += n;
        return static_cast<std::uint32_t>(n);
    }
    std::size_t consumed() const { return at_; }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

// A bit stream, most significant bit first, with the RAR 2.0 symbols under fixed codes:
// bit-length code 5 bits (symbol = code), main table 9 bits, distance table 6 bits, repeat
// table 5 bits, audio tables 9 bits. With every length equal the canonical code of a symbol
// is its own value.
class Stream {
public:
    static constexpr int kMainBits = 9;
    static constexpr int kDistanceBits = 6;
    static constexpr int kRepeatBits = 5;
    static constexpr int kAudioBits = 9;

    Stream& put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bit((value >> i) & 1u);
        }
        return *this;
    }

    // A table set for the LZ mode: every main symbol 9 bits, distances 6, repeats 5.
    // keepPrevious sets bit 14, so the lengths are coded as differences from the last set.
    Stream& lzTables(bool keepPrevious = false) {
        std::vector<std::uint8_t> lengths(374);
        for (int i = 0; i < 374; ++i) {
            lengths[i] = static_cast<std::uint8_t>(i < 298   ? kMainBits
                                                   : i < 346 ? kDistanceBits
                                                             : kRepeatBits);
        }
        return tables(false, 1, lengths, keepPrevious);
    }

    // A table set for the audio mode with `channels` tables of 257 symbols, 9 bits each.
    Stream& audioTables(int channels, bool keepPrevious = false) {
        std::vector<std::uint8_t> lengths(static_cast<std::size_t>(channels) * 257, kAudioBits);
        return tables(true, channels, lengths, keepPrevious);
    }

    // Any table set: header bits, the 5-bit bit-length code, then each length as a difference
    // from the previous set (zeros unless keepPrevious).
    Stream& tables(bool audio, int channels, const std::vector<std::uint8_t>& lengths,
                   bool keepPrevious) {
        put(audio ? 1 : 0, 1);
        put(keepPrevious ? 1 : 0, 1);
        if (audio) {
            put(static_cast<std::uint32_t>(channels - 1), 2);
        }
        if (!keepPrevious) {
            std::fill(std::begin(previous_), std::end(previous_), 0);
        }
        for (int i = 0; i < 19; ++i) {
            put(5, 4);
        }
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            put(static_cast<std::uint32_t>((lengths[i] - previous_[i]) & 15), 5);
        }
        std::fill(std::begin(previous_), std::end(previous_), 0);
        std::copy(lengths.begin(), lengths.end(), previous_);
        return *this;
    }

    Stream& literal(std::uint8_t b) { return put(b, kMainBits); }
    Stream& literals(const std::string& s) {
        for (unsigned char c : s) {
            literal(c);
        }
        return *this;
    }
    Stream& symbol(std::uint32_t s) { return put(s, kMainBits); }
    Stream& audio(std::uint32_t s) { return put(s, kAudioBits); }

    // Symbol 270 + slot with its extra bits, then distance slot and its extra bits.
    Stream& match(int lengthSlot, std::uint32_t lengthExtra, int lengthExtraBits, int distanceSlot,
                  std::uint32_t distanceExtra, int distanceExtraBits) {
        symbol(270 + static_cast<std::uint32_t>(lengthSlot));
        put(lengthExtra, lengthExtraBits);
        put(static_cast<std::uint32_t>(distanceSlot), kDistanceBits);
        return put(distanceExtra, distanceExtraBits);
    }

    Bytes bytes(std::size_t zeroTail = 8) const {
        Bytes out = bytes_;
        if (pending_ > 0) {
            out.push_back(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
        }
        out.insert(out.end(), zeroTail, 0);
        return out;
    }

private:
    void bit(std::uint32_t b) {
        acc_ = (acc_ << 1) | b;
        if (++pending_ == 8) {
            bytes_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ = 0;
            pending_ = 0;
        }
    }

    Bytes bytes_;
    std::uint32_t acc_ = 0;
    int pending_ = 0;
    std::uint8_t previous_[1028] = {};
};

// One file entry of a hand-built archive.
struct Entry {
    std::string name;
    Bytes packed;  // the data after the header
    Bytes content; // what it unpacks to (for the size and CRC), unless overridden
    std::uint8_t method = 0x30;
    std::uint8_t version = 20;
    std::uint16_t flags = 0x8000;
    Bytes afterName; // header bytes after the name (a file comment, say)
    std::int64_t unpackedSizeOverride = -1;
    std::int64_t crcOverride = -1;
    std::int64_t nameSizeOverride = -1;
};

inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFFu);
    put16(b, v >> 16);
}

// An archive: marker, main header (with `mainExtra` bytes after its 13), then blocks.
class Archive {
public:
    explicit Archive(std::uint16_t mainFlags = 0, bool ferlox = false, Bytes mainExtra = {}) {
        const std::uint8_t rar[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
        if (ferlox) {
            bytes_ = bytesOf("Ferlox!");
        } else {
            bytes_.assign(rar, rar + 7);
        }
        put16(bytes_, 0);
        bytes_.push_back(0x73);
        put16(bytes_, mainFlags);
        put16(bytes_, static_cast<std::uint32_t>(13 + mainExtra.size()));
        put16(bytes_, 0);
        put32(bytes_, 0);
        bytes_.insert(bytes_.end(), mainExtra.begin(), mainExtra.end());
    }

    Archive& file(const Entry& e) {
        Bytes h;
        put16(h, 0);
        h.push_back(0x74);
        put16(h, e.flags);
        const std::size_t nameSize =
            e.nameSizeOverride >= 0 ? static_cast<std::size_t>(e.nameSizeOverride) : e.name.size();
        put16(h, static_cast<std::uint32_t>(32 + e.name.size() + e.afterName.size()));
        put32(h, static_cast<std::uint32_t>(e.packed.size()));
        put32(h, e.unpackedSizeOverride >= 0 ? static_cast<std::uint32_t>(e.unpackedSizeOverride)
                                             : static_cast<std::uint32_t>(e.content.size()));
        h.push_back(0);
        put32(h, e.crcOverride >= 0 ? static_cast<std::uint32_t>(e.crcOverride) : crcOf(e.content));
        put32(h, 0);
        h.push_back(e.version);
        h.push_back(e.method);
        put16(h, static_cast<std::uint32_t>(nameSize));
        put32(h, 0x20);
        h.insert(h.end(), e.name.begin(), e.name.end());
        h.insert(h.end(), e.afterName.begin(), e.afterName.end());
        bytes_.insert(bytes_.end(), h.begin(), h.end());
        bytes_.insert(bytes_.end(), e.packed.begin(), e.packed.end());
        return *this;
    }

    // A stored entry of these bytes.
    Archive& stored(const std::string& name, const Bytes& content) {
        Entry e;
        e.name = name;
        e.packed = content;
        e.content = content;
        return file(e);
    }

    // A block of another type with `dataSize` bytes of data after a 7-byte header.
    Archive& block(std::uint8_t type, std::uint16_t flags = 0x8000, std::uint32_t dataSize = 4) {
        put16(bytes_, 0);
        bytes_.push_back(type);
        put16(bytes_, flags);
        const bool withData = (flags & 0x8000) != 0;
        put16(bytes_, withData ? 11 : 7);
        if (withData) {
            put32(bytes_, dataSize);
            bytes_.insert(bytes_.end(), dataSize, 0xAB);
        }
        return *this;
    }

    Archive& raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }

    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// `content` encrypted under the password, padded with zeros to whole 16-byte blocks.
inline Bytes encrypt(const Bytes& content, const char* password) {
    ArchiveCipher cipher;
    initArchiveKeys(cipher, password);
    Bytes out = content;
    out.resize((out.size() + 15) / 16 * 16, 0);
    for (std::size_t i = 0; i < out.size(); i += 16) {
        encryptArchiveBlock(cipher, out.data() + i);
    }
    return out;
}

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // Memory-backed when the system has it: the damage tests write thousands of archives.
        std::string pattern = std::filesystem::is_directory("/dev/shm")
                                  ? "/dev/shm/datafile-test-XXXXXX"
                                  : "/tmp/datafile-test-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "/tmp";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const Bytes& bytes) const {
        const std::string p = file(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr) << p;
        if (f) {
            if (!bytes.empty()) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            }
            std::fclose(f);
        }
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#ifdef GRUMBLEFERN_DEFAULT_SHARED
// A folder of the shared test data (testdata/<name>), or empty when it is absent.
inline std::string sharedTestData(const char* name) {
    const char* shared = std::getenv("GRUMBLEFERN_SHARED");
    const std::string folder =
        std::string(shared ? shared : GRUMBLEFERN_DEFAULT_SHARED) + "/testdata/" + name;
    return std::filesystem::is_directory(folder) ? folder : std::string();
}

// The real test archives' folder, or empty when it is absent.
inline std::string sharedRarFolder() {
    return sharedTestData("rar");
}
#endif

inline Bytes readFile(const std::string& path) {
    Bytes out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return out;
    }
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.insert(out.end(), buffer, buffer + n);
    }
    std::fclose(f);
    return out;
}

} // namespace testing_archive
