// The archive layout, written entry by entry: block headers with their CRCs, the store-or-compress
// choice per entry, solid chaining and encryption of the packed data in whole cipher blocks.
#include "tools/archive/packer/ArchiveWriter.h"

#include "datafile/ArchiveCipher.h"
#include "datafile/ArchiveFormat.h"
#include "datafile/Crc32.h"
#include "tools/archive/packer/StreamEncoder.h"

#include <algorithm>
#include <set>

namespace packer {

namespace {

// Format notes: version 20 is needed to extract what RAR 2.0 writes (its method and its
// cipher); the host system 2 (Win32) tells extractors that names use '\' and the attributes
// are MS-DOS attributes. Bits 0x00E0 of an entry's flags give the window size: 0x0080 is
// the 1 MiB window this compressor uses.
constexpr std::uint8_t kVersionNeeded = 20;
constexpr std::uint8_t kHostWin32 = 2;
constexpr std::uint16_t kFlagWindow1M = 0x0080;
// The decoder counts the bytes left in 32 signed bits, and the match finder indexes the window's
// history and the entry together with 32-bit signed positions.
constexpr std::uint32_t kMaxEntrySize = 0x7FFFFFFFu - kWindowSize;
constexpr std::size_t kNameSizeMax = kEntryNameMax;
// Other RAR readers take only the first 127 characters of a password, so a longer one would
// lock them out of the archive.
constexpr std::size_t kPackPasswordMax = 127;

void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Sets the header's CRC: the low 16 bits of the CRC-32 of the header from its type byte on.
void sealHeader(std::vector<std::uint8_t>& out, std::size_t headerStart) {
    const std::uint32_t crc =
        ~crc32Update(0xFFFFFFFFu, out.data() + headerStart + 2, out.size() - headerStart - 2);
    out[headerStart] = static_cast<std::uint8_t>(crc);
    out[headerStart + 1] = static_cast<std::uint8_t>(crc >> 8);
}

void checkPassword(const std::string& password) {
    if (password.size() > kPackPasswordMax) {
        throw std::string("password longer than 127 characters (other RAR readers use only the "
                          "first 127)");
    }
    if (password.find('\0') != std::string::npos) {
        throw std::string("password holds a zero byte");
    }
}

// Checks one name against the folded names of the entries before it.
void checkName(const std::string& name, const std::set<std::string>& seen) {
    if (name.empty()) {
        throw std::string("empty entry name");
    }
    if (name.size() > kNameSizeMax) {
        throw std::string("entry name longer than 259 bytes: ") + name;
    }
    if (seen.count(foldEntryName(name)) != 0) {
        throw std::string("two files would have the same name in the archive: ") + name;
    }
}

// Bytes of `count` once padded to whole cipher blocks.
std::size_t paddedSize(std::size_t count) {
    return (count + kArchiveCipherBlockSize - 1) / kArchiveCipherBlockSize *
           kArchiveCipherBlockSize;
}

// Encrypted data goes out in slices of this size (a multiple of the cipher block).
constexpr std::size_t kCipherSlice = 1 << 16;

} // namespace

void checkEntryNames(const std::vector<std::string>& storedNames) {
    std::set<std::string> seen;
    for (const std::string& name : storedNames) {
        checkName(name, seen);
        seen.insert(foldEntryName(name));
    }
}

ArchiveWriter::ArchiveWriter(const PackOptions& options, ArchiveOutput output)
    : options_(options), output_(std::move(output)), level_(std::clamp(options.level, 0, 5)),
      encrypt_(!options.password.empty()) {
    checkPassword(options_.password);
    if (encrypt_) {
        initArchiveKeys(keys_, options_.password.c_str());
        clearSecret(options_.password.data(), options_.password.size());
    }
    encoder_ = std::make_unique<StreamEncoder>(level_ == 0 ? 1 : level_);
    if (options_.progress) {
        encoder_->setProgress(
            [this](std::size_t done) { options_.progress(packedBefore_ + done); });
    }
    std::vector<std::uint8_t> out(kRarMarker, kRarMarker + kArchiveMarkerSize);
    const std::size_t mainStart = out.size();
    putLe(out, 0, 2);
    out.push_back(kBlockMain);
    putLe(out, options_.solid ? kMainFlagSolid : 0u, 2);
    putLe(out, kMainHeaderSize, 2);
    putLe(out, 0, 2);
    putLe(out, 0, 4);
    sealHeader(out, mainStart);
    output_(out.data(), out.size());
}

ArchiveWriter::~ArchiveWriter() {
    clearArchiveCipher(keys_);
}

EntryReport ArchiveWriter::add(const ArchiveInput& in) {
    if (in.data.size() > kMaxEntrySize) {
        throw std::string("file too large for the archive: ") + in.storedName;
    }
    checkName(in.storedName, names_);

    const std::uint32_t size = static_cast<std::uint32_t>(in.data.size());
    EntryReport report;
    std::vector<std::uint8_t> packed;
    bool compressed = false;
    const bool hadStream = streamStarted_;
    if (level_ > 0 && size > 0) {
        const bool continuing = options_.solid && streamStarted_;
        packed = encoder_->encode(in.data.data(), size, continuing, encrypt_);
        // An entry that would not get smaller is stored; in a solid archive every entry goes
        // through the one stream, since extractors differ on stored entries inside it.
        compressed = options_.solid || packed.size() < size;
        if (compressed) {
            encoder_->commit();
            report.audioBytes = encoder_->lastStats().audioBytes;
            report.lzBytes = encoder_->lastStats().lzBytes;
        }
    }
    if (!compressed) {
        packed.clear();
        packed.shrink_to_fit();
    }
    const std::uint8_t* data = compressed ? packed.data() : in.data.data();
    const std::size_t count = compressed ? packed.size() : in.data.size();
    const std::size_t stored = encrypt_ ? paddedSize(count) : count;
    if (stored > 0xFFFFFFFFu) {
        throw std::string("packed data too large for the archive: ") + in.storedName;
    }
    report.method = compressed ? static_cast<std::uint8_t>(0x30 + level_) : kMethodStored;
    report.packedSize = static_cast<std::uint32_t>(stored);

    std::uint16_t flags = kFlagHasData | kFlagWindow1M;
    if (encrypt_) {
        flags |= kFlagEncrypted;
    }
    // Every entry after the first continues the solid stream, except a compressed entry
    // that has no compressed entry before it: it has to start the stream.
    if (options_.solid && !first_ && (!compressed || hadStream)) {
        flags |= kFlagSolid;
    }
    std::vector<std::uint8_t> header;
    putLe(header, 0, 2);
    header.push_back(kBlockFile);
    putLe(header, flags, 2);
    putLe(header, static_cast<std::uint32_t>(kFileHeaderFixedSize + in.storedName.size()), 2);
    putLe(header, report.packedSize, 4);
    putLe(header, size, 4);
    header.push_back(kHostWin32);
    putLe(header, ~crc32Update(0xFFFFFFFFu, in.data.data(), in.data.size()), 4);
    putLe(header, in.dosTime, 4);
    header.push_back(kVersionNeeded);
    header.push_back(report.method);
    putLe(header, static_cast<std::uint32_t>(in.storedName.size()), 2);
    putLe(header, in.attributes, 4);
    header.insert(header.end(), in.storedName.begin(), in.storedName.end());
    sealHeader(header, 0);
    output_(header.data(), header.size());
    writeData(data, count, stored);

    names_.insert(foldEntryName(in.storedName));
    if (compressed) {
        streamStarted_ = true;
    } else if (size == 0) {
        // Extractors end a solid stream at an empty entry; the next compressed entry starts a
        // new stream with tables of its own.
        streamStarted_ = false;
    }
    first_ = false;
    packedBefore_ += size;
    if (options_.progress) {
        options_.progress(packedBefore_);
    }
    return report;
}

void ArchiveWriter::writeData(const std::uint8_t* bytes, std::size_t count,
                              std::size_t paddedCount) {
    if (!encrypt_) {
        if (count > 0) {
            output_(bytes, count);
        }
        return;
    }
    ArchiveCipher cipher = keys_;
    std::vector<std::uint8_t> slice(std::min(paddedCount, kCipherSlice));
    for (std::size_t at = 0; at < paddedCount; at += slice.size()) {
        const std::size_t n = std::min(slice.size(), paddedCount - at);
        const std::size_t real = at < count ? std::min(n, count - at) : 0;
        std::copy(bytes + at, bytes + at + real, slice.begin());
        std::fill(slice.begin() + static_cast<std::ptrdiff_t>(real),
                  slice.begin() + static_cast<std::ptrdiff_t>(n), 0);
        for (std::size_t i = 0; i < n; i += kArchiveCipherBlockSize) {
            encryptArchiveBlock(cipher, slice.data() + i);
        }
        output_(slice.data(), n);
    }
    clearArchiveCipher(cipher);
}

std::vector<std::uint8_t> buildArchive(const std::vector<ArchiveInput>& inputs,
                                       const PackOptions& options,
                                       std::vector<EntryReport>* reports) {
    checkPassword(options.password);
    std::vector<std::string> names;
    for (const ArchiveInput& in : inputs) {
        names.push_back(in.storedName);
    }
    checkEntryNames(names);
    for (const ArchiveInput& in : inputs) {
        if (in.data.size() > kMaxEntrySize) {
            throw std::string("file too large for the archive: ") + in.storedName;
        }
    }
    std::vector<std::uint8_t> out;
    ArchiveWriter writer(options, [&out](const std::uint8_t* bytes, std::size_t count) {
        out.insert(out.end(), bytes, bytes + count);
    });
    if (reports != nullptr) {
        reports->clear();
    }
    for (const ArchiveInput& in : inputs) {
        const EntryReport report = writer.add(in);
        if (reports != nullptr) {
            reports->push_back(report);
        }
    }
    return out;
}

std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) {
        return (1u << 21) | (1u << 16); // 1980-01-01 00:00:00
    }
    if (year > 2107) {
        year = 2107;
    }
    return (static_cast<std::uint32_t>(year - 1980) << 25) |
           (static_cast<std::uint32_t>(month) << 21) | (static_cast<std::uint32_t>(day) << 16) |
           (static_cast<std::uint32_t>(hour) << 11) | (static_cast<std::uint32_t>(minute) << 5) |
           static_cast<std::uint32_t>(second / 2);
}

} // namespace packer
