// The archive layout: block headers with their CRCs, the store-or-compress choice per entry,
// solid chaining and encryption of the packed data in whole cipher blocks.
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

void checkInputs(const std::vector<ArchiveInput>& inputs, const PackOptions& options) {
    if (options.password.size() > kPackPasswordMax) {
        throw std::string("password longer than 127 characters (other RAR readers use only the "
                          "first 127)");
    }
    if (options.password.find('\0') != std::string::npos) {
        throw std::string("password holds a zero byte");
    }
    std::set<std::string> seen;
    for (const ArchiveInput& in : inputs) {
        if (in.storedName.empty()) {
            throw std::string("empty entry name");
        }
        if (in.storedName.size() > kNameSizeMax) {
            throw std::string("entry name longer than 259 bytes: ") + in.storedName;
        }
        if (in.data.size() > kMaxEntrySize) {
            throw std::string("file too large for the archive: ") + in.storedName;
        }
        if (!seen.insert(foldEntryName(in.storedName)).second) {
            throw std::string("two files would have the same name in the archive: ") +
                in.storedName;
        }
    }
}

// `keys`: the cipher as the password sets it up; every entry starts from it.
void encryptPadded(std::vector<std::uint8_t>& packed, const ArchiveCipher& keys) {
    const std::size_t padded = (packed.size() + kArchiveCipherBlockSize - 1) /
                               kArchiveCipherBlockSize * kArchiveCipherBlockSize;
    packed.resize(padded, 0);
    ArchiveCipher cipher = keys;
    for (std::size_t i = 0; i < packed.size(); i += kArchiveCipherBlockSize) {
        encryptArchiveBlock(cipher, packed.data() + i);
    }
    clearArchiveCipher(cipher);
}

} // namespace

std::vector<std::uint8_t> buildArchive(const std::vector<ArchiveInput>& inputs,
                                       const PackOptions& options,
                                       std::vector<EntryReport>* reports) {
    checkInputs(inputs, options);
    const bool encrypt = !options.password.empty();
    const int level = std::clamp(options.level, 0, 5);

    std::vector<std::uint8_t> out(kRarMarker, kRarMarker + kArchiveMarkerSize);
    const std::size_t mainStart = out.size();
    putLe(out, 0, 2);
    out.push_back(kBlockMain);
    putLe(out, options.solid ? kMainFlagSolid : 0u, 2);
    putLe(out, kMainHeaderSize, 2);
    putLe(out, 0, 2);
    putLe(out, 0, 4);
    sealHeader(out, mainStart);

    ArchiveCipher keys{};
    if (encrypt) {
        initArchiveKeys(keys, options.password.c_str());
    }
    StreamEncoder encoder(level == 0 ? 1 : level);
    std::uint64_t packedBefore = 0; // input bytes of the entries before this one
    if (options.progress) {
        encoder.setProgress([&](std::size_t done) { options.progress(packedBefore + done); });
    }
    bool streamStarted = false; // a compressed entry has been written (solid archives)
    bool first = true;
    if (reports != nullptr) {
        reports->clear();
    }
    for (const ArchiveInput& in : inputs) {
        const std::uint32_t size = static_cast<std::uint32_t>(in.data.size());
        EntryReport report;
        std::vector<std::uint8_t> packed;
        bool compressed = false;
        const bool hadStream = streamStarted;
        if (level > 0 && size > 0) {
            const bool continuing = options.solid && streamStarted;
            packed = encoder.encode(in.data.data(), size, continuing, encrypt);
            // An entry that would not get smaller is stored; in a solid archive every entry goes
            // through the one stream, since extractors differ on stored entries inside it.
            compressed = options.solid || packed.size() < size;
            if (compressed) {
                encoder.commit();
                streamStarted = true;
                report.audioBytes = encoder.lastStats().audioBytes;
                report.lzBytes = encoder.lastStats().lzBytes;
            }
        }
        if (!compressed) {
            packed = in.data;
            if (size == 0) {
                // Extractors end a solid stream at an empty entry; the next compressed entry
                // starts a new stream with tables of its own.
                streamStarted = false;
            }
        }
        if (encrypt) {
            encryptPadded(packed, keys);
        }
        if (packed.size() > 0xFFFFFFFFu) {
            throw std::string("packed data too large for the archive: ") + in.storedName;
        }
        report.method = compressed ? static_cast<std::uint8_t>(0x30 + level) : kMethodStored;
        report.packedSize = static_cast<std::uint32_t>(packed.size());

        std::uint16_t flags = kFlagHasData | kFlagWindow1M;
        if (encrypt) {
            flags |= kFlagEncrypted;
        }
        // Every entry after the first continues the solid stream, except a compressed entry
        // that has no compressed entry before it: it has to start the stream.
        if (options.solid && !first && (!compressed || hadStream)) {
            flags |= kFlagSolid;
        }
        const std::size_t headerStart = out.size();
        putLe(out, 0, 2);
        out.push_back(kBlockFile);
        putLe(out, flags, 2);
        putLe(out, static_cast<std::uint32_t>(kFileHeaderFixedSize + in.storedName.size()), 2);
        putLe(out, report.packedSize, 4);
        putLe(out, size, 4);
        out.push_back(kHostWin32);
        putLe(out, ~crc32Update(0xFFFFFFFFu, in.data.data(), in.data.size()), 4);
        putLe(out, in.dosTime, 4);
        out.push_back(kVersionNeeded);
        out.push_back(report.method);
        putLe(out, static_cast<std::uint32_t>(in.storedName.size()), 2);
        putLe(out, in.attributes, 4);
        out.insert(out.end(), in.storedName.begin(), in.storedName.end());
        sealHeader(out, headerStart);
        out.insert(out.end(), packed.begin(), packed.end());
        first = false;
        packedBefore += size;
        if (options.progress) {
            options.progress(packedBefore);
        }
        if (reports != nullptr) {
            reports->push_back(report);
        }
    }
    clearArchiveCipher(keys);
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
