// A varied corpus for the archive packer's tests and benchmarks, made from fixed seeds: text,
// raw RGBA and BMP images, WAV audio in mono and stereo at 8 and 16 bits, random bytes, an
// empty file, one byte and a 3 MiB file with near and far repeats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pack_corpus {

using Bytes = std::vector<std::uint8_t>;

// Makes the corpus files in memory. corpus() calls one generator for each kind of content, and
// large() joins the output of three of them into a single file. Each of those generators seeds its
// own std::mt19937 and keeps nothing between calls, so its bytes depend on its arguments alone.
// The standard fixes that engine's output but not that of the distributions text() and wav() draw
// from, so their bytes may differ between standard libraries. The two flags are set by hand in
// corpus(); the BMP, for example, is an image that does not carry textOrImage.
struct CorpusFile {
    std::string name; // stored name, '\' between folders
    Bytes data;
    bool textOrImage; // part of the text and raw-image set compared with gzip
    bool audio;       // a WAV file
};

// Appends the low `bytes` bytes of v, lowest first: 54 in 4 bytes becomes 36 00 00 00. `bytes`
// must not exceed 4, because shifting a 32-bit value by 32 or more is undefined.
inline void putLe(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

inline Bytes text(std::size_t size, std::uint32_t seed) {
    static const char* const kWords[] = {
        "the",      "music",   "starts",  "and",     "a",        "picture", "of",       "light",
        "moves",    "over",    "window",  "when",    "sync",     "track",   "fires",    "flash",
        "white",    "fades",   "to",      "grey",    "every",    "frame",   "spectrum", "bands",
        "push",     "corners", "outward", "while",   "banner",   "scrolls", "sixteen",  "screens",
        "wide",     "demo",    "engine",  "texture", "material", "mesh",    "scene",    "camera",
        "position", "keys",    "row",     "beat",    "tempo",    "map",     "is",       "in",
        "on",       "with",    "from",    "archive", "password", "entry",   "window",   "loads",
        "draws",    "plays"};
    constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
    std::mt19937 rng(seed);
    std::string s;
    int sentence = 0;
    while (s.size() < size) {
        // Zipf-like choice: low indexes are more frequent.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        // Squaring u favours the front of the list: with 58 words, u = 0.5 gives 14.5 and so index
        // 14, which means about half the draws land in the first 15 words. The remainder keeps the
        // index in range should the product round up to 58.
        std::string w = kWords[static_cast<std::size_t>(u * u * kWordCount) % kWordCount];
        if (sentence == 0) {
            w[0] = static_cast<char>(w[0] - 'a' + 'A');
        }
        s += w;
        // The limit is drawn again after each word, from 6 to 14, so a sentence has at least 7
        // words and at most 15.
        if (++sentence > 6 + static_cast<int>(rng() % 9)) {
            s += rng() % 4 == 0 ? ".\n" : ". ";
            sentence = 0;
        } else {
            s += rng() % 11 == 0 ? ", " : " ";
        }
    }
    // The loop stops at or past the wanted size, so the last word or its punctuation may be cut to
    // make the length exact.
    s.resize(size);
    return Bytes(s.begin(), s.end());
}

// Pixels of a synthetic picture: gradients, a few discs and a little noise.
inline std::uint8_t pixel(int x, int y, int channel, std::mt19937& rng) {
    const int cx = x - 120;
    const int cy = y - 90;
    int v = (channel == 0 ? x : channel == 1 ? y : (x + y) / 2);
    if (cx * cx + cy * cy < 60 * 60) {
        v = 255 - v / 2;
    }
    // Applies on top of the disc. At (120, 90) the tiles are 3 and 2, whose sum 5 qualifies:
    // channel 0 goes from 120 to 195 in the disc and then to 65 here, before the noise.
    if (((x / 32) + (y / 32)) % 5 == 0) {
        v = v / 3 + 40 * channel;
    }
    // Adds -2 to 2. The clamp below is needed beyond the noise too: at x = 319, as in large(),
    // channel 0 can start at 319, which would wrap in a byte.
    v += static_cast<int>(rng() % 5) - 2;
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

inline Bytes rawRgba(int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                out.push_back(pixel(x, y, c, rng));
            }
            out.push_back(255);
        }
    }
    return out;
}

inline Bytes bmp(int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // Rows are padded to a multiple of 4 bytes: a width of 203 needs 609 bytes and takes 612, so
    // the last loop of each row adds three zeros.
    const std::uint32_t rowSize = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t pixels = rowSize * static_cast<std::uint32_t>(height);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    putLe(out, 54 + pixels, 4);
    putLe(out, 0, 4);
    putLe(out, 54, 4);
    putLe(out, 40, 4);
    putLe(out, static_cast<std::uint32_t>(width), 4);
    putLe(out, static_cast<std::uint32_t>(height), 4);
    putLe(out, 1, 2);
    putLe(out, 24, 2);
    putLe(out, 0, 4);
    putLe(out, pixels, 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    // A positive height in the header means the bottom row is stored first, and the channels of
    // each pixel go out as blue, green, red.
    for (int y = height - 1; y >= 0; --y) {
        std::uint32_t row = 0;
        for (int x = 0; x < width; ++x, row += 3) {
            for (int c = 2; c >= 0; --c) {
                out.push_back(pixel(x, y, c, rng));
            }
        }
        for (; row < rowSize; ++row) {
            out.push_back(0);
        }
    }
    return out;
}

// A chord with a slow vibrato and a little noise, as PCM in a RIFF WAVE file.
inline Bytes wav(int channels, int bits, int rate, double seconds, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.004);
    const std::uint32_t frames = static_cast<std::uint32_t>(rate * seconds);
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bits / 8);
    const std::uint32_t dataSize = frames * blockAlign;
    Bytes out;
    for (char c : std::string("RIFF")) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the
    // samples.
    putLe(out, 36 + dataSize, 4);
    for (char c : std::string("WAVEfmt ")) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    putLe(out, 16, 4);
    putLe(out, 1, 2);
    putLe(out, static_cast<std::uint32_t>(channels), 2);
    putLe(out, static_cast<std::uint32_t>(rate), 4);
    putLe(out, static_cast<std::uint32_t>(rate) * blockAlign, 4);
    putLe(out, blockAlign, 2);
    putLe(out, static_cast<std::uint32_t>(bits), 2);
    for (char c : std::string("data")) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    putLe(out, dataSize, 4);
    const double kPi = 3.14159265358979323846;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int ch = 0; ch < channels; ++ch) {
            // The channels differ, 220 Hz in the first and 440 Hz in the second, so stereo data is
            // not just each sample twice.
            const double f = 220.0 * (ch + 1) * (1.0 + 0.01 * std::sin(2 * kPi * 3 * t));
            double v = 0.45 * std::sin(2 * kPi * f * t) + 0.2 * std::sin(2 * kPi * f * 1.5 * t) +
                       0.1 * std::sin(2 * kPi * f * 2.01 * t) + noise(rng);
            v = std::clamp(v, -1.0, 1.0);
            if (bits == 8) {
                // 8-bit WAV samples are unsigned around 128, so -1 to 1 maps to 1 to 255; the
                // 16-bit ones below are signed.
                out.push_back(static_cast<std::uint8_t>(std::lround(128 + 127 * v)));
            } else {
                putLe(out,
                      static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767 * v))),
                      2);
            }
        }
    }
    return out;
}

inline Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (std::uint8_t& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

// 3 MiB: text, a picture, random bytes repeated at distances beyond 256 KiB, and a stretch
// that repeats data from more than the window's size before (too far to refer to).
inline Bytes large() {
    Bytes out;
    const Bytes far = randomBytes(300 * 1024, 77);
    Bytes t = text(700 * 1024, 5);
    out.insert(out.end(), far.begin(), far.end());
    out.insert(out.end(), t.begin(), t.end());
    Bytes img = rawRgba(320, 240, 9);
    out.insert(out.end(), img.begin(), img.end());
    out.insert(out.end(), far.begin(), far.end());
    Bytes t2 = text(900 * 1024, 6);
    out.insert(out.end(), t2.begin(), t2.end());
    // By now 2500 KiB are in place: far (300), text (700), picture (300), far again (300) and text
    // (900). This partial copy therefore starts 2500 KiB after the first one and 1200 KiB after
    // the second. The resize then fills the last 372 KiB with a single byte value, a very long
    // run.
    out.insert(out.end(), far.begin(), far.begin() + 200 * 1024);
    out.resize(3 * 1024 * 1024, 0x5A);
    return out;
}

inline std::vector<CorpusFile> corpus() {
    return {
        {"text\\story.txt", text(180 * 1024, 1), true, false},
        {"text\\notes.txt", text(9000, 2), true, false},
        {"images\\picture.rgba", rawRgba(256, 192, 3), true, false},
        {"images\\picture.bmp", bmp(203, 150, 4), false, false},
        {"audio\\mono8.wav", wav(1, 8, 22050, 1.5, 10), false, true},
        {"audio\\mono16.wav", wav(1, 16, 22050, 1.0, 11), false, true},
        {"audio\\stereo8.wav", wav(2, 8, 22050, 1.0, 12), false, true},
        {"audio\\stereo16.wav", wav(2, 16, 44100, 0.75, 13), false, true},
        {"random.bin", randomBytes(40000, 14), false, false},
        {"empty.txt", {}, false, false},
        {"one.bin", {0x42}, false, false},
        {"large.bin", large(), false, false},
    };
}

} // namespace pack_corpus
