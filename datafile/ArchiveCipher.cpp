// The RAR 2.0 cipher: the format's published initial key words and substitution table, the
// password mixing of the key set-up, and the block rounds in both directions.
#include "datafile/ArchiveCipher.h"

#include "datafile/Crc32.h"

#include <cstring>

namespace {

// Passwords become a key and a substitution table held in the caller's ArchiveCipher, which then
// turns 16-byte blocks into cipher text or back, in place. initArchiveKeys must run before the
// first block. Each block ends by folding its cipher text into the key, so blocks depend on those
// before them and must be processed in order, one cipher state per stream and direction. Both
// directions share the same round and the same load and store steps; only the order of the rounds
// differs.
constexpr std::uint32_t kInitialKey[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

// The format's initial substitution table (a permutation of 0..255).
constexpr std::uint8_t kInitialSubstitution[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,  232, 1,   177,
    233, 14,  88,  219, 25,  223, 195, 244, 90,  87,  239, 153, 137, 255, 199, 147, 70,  92,  66,
    246, 13,  216, 40,  62,  29,  217, 230, 86,  6,   71,  24,  171, 196, 101, 113, 218, 123, 93,
    91,  163, 178, 202, 67,  44,  235, 107, 250, 75,  234, 49,  167, 125, 211, 83,  114, 157, 144,
    32,  193, 143, 36,  158, 124, 247, 187, 89,  214, 141, 47,  121, 228, 61,  130, 213, 194, 174,
    251, 97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245, 63,  11,  164, 200,
    31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,  207, 120, 189, 210, 8,
    226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,   122, 38,  155, 170, 69,  172, 252, 238,
    39,  134, 59,  128, 236, 27,  240, 80,  131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201,
    133, 74,  64,  20,  129, 224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180,
    58,  10,  118, 26,  102, 12,  50,  132, 22,  191, 136, 111, 162, 179, 45,  4,   148, 108, 161,
    56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241, 181, 190, 77,  225, 0,   46,  169, 186,
    68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,  116, 184, 160, 96,  109, 37,  30,
    106, 140, 104, 150, 5,   204, 117, 112, 84,
};

// A multiple of four, so each key word serves eight rounds.
constexpr int kRounds = 32;

// n must be 1 to 31: at 0 the right shift would be by 32, which is undefined.
std::uint32_t rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Little-endian on any host: bytes 78 56 34 12 give 0x12345678. The casts keep a high top byte
// from being shifted into an int's sign bit.
std::uint32_t load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// S(x): every byte of x through the substitution table, each in its own position.
std::uint32_t substitute(const ArchiveCipher& c, std::uint32_t x) {
    return static_cast<std::uint32_t>(c.substitution[x & 0xFFu]) |
           static_cast<std::uint32_t>(c.substitution[(x >> 8) & 0xFFu]) << 8 |
           static_cast<std::uint32_t>(c.substitution[(x >> 16) & 0xFFu]) << 16 |
           static_cast<std::uint32_t>(c.substitution[x >> 24]) << 24;
}

// Must be given cipher text in both directions, or the two sides' keys drift apart after the first
// block.
void updateKey(ArchiveCipher& c, const std::uint8_t* cipherText) {
    const std::uint32_t* crc = crc32Table();
    for (int i = 0; i < 4; ++i) {
        c.key[0] ^= crc[cipherText[4 * i]];
        c.key[1] ^= crc[cipherText[4 * i + 1]];
        c.key[2] ^= crc[cipherText[4 * i + 2]];
        c.key[3] ^= crc[cipherText[4 * i + 3]];
    }
}

// The old right half moves left unchanged and alone feeds the substitution, so the same function
// undoes a round once the halves are swapped.
void round(const ArchiveCipher& c, int r, std::uint32_t x[4]) {
    const std::uint32_t k = c.key[r & 3];
    const std::uint32_t y0 = x[0] ^ substitute(c, (x[2] + rotl(x[3], 11)) ^ k);
    const std::uint32_t y1 = x[1] ^ substitute(c, (x[3] ^ rotl(x[2], 17)) + k);
    x[0] = x[2];
    x[1] = x[3];
    x[2] = y0;
    x[3] = y1;
}

void loadState(const ArchiveCipher& c, const std::uint8_t* block, std::uint32_t x[4]) {
    for (int i = 0; i < 4; ++i) {
        x[i] = load32(block + 4 * i) ^ c.key[i];
    }
}

// Stores the halves swapped. Loading this block again cancels the key words and yields the swapped
// state that decryption starts from.
void storeState(const ArchiveCipher& c, const std::uint32_t x[4], std::uint8_t* block) {
    store32(block, x[2] ^ c.key[0]);
    store32(block + 4, x[3] ^ c.key[1]);
    store32(block + 8, x[0] ^ c.key[2]);
    store32(block + 12, x[1] ^ c.key[3]);
}

} // namespace

void initArchiveKeys(ArchiveCipher& cipher, const char* password) {
    std::memcpy(cipher.key, kInitialKey, sizeof cipher.key);
    std::memcpy(cipher.substitution, kInitialSubstitution, sizeof cipher.substitution);

    // Room for the longest password, its terminating zero and the zero that pairs with the
    // last character of an odd-length password.
    std::uint8_t p[kArchivePasswordMax + 1 + kArchiveCipherBlockSize] = {};
    // Null counts as an empty password: both loops below are skipped and the initial tables stay.
    // Characters past the maximum are ignored.
    std::size_t length = 0;
    if (password != nullptr) {
        while (length < kArchivePasswordMax && password[length] != '\0') {
            ++length;
        }
        std::memcpy(p, password, length);
    }

    const std::uint32_t* crc = crc32Table();
    for (unsigned j = 0; j < 256; ++j) {
        for (std::size_t i = 0; i < length; i += 2) {
            // The subtraction wraps as unsigned: character 65 with j = 66 gives index 255.
            unsigned n1 = crc[(p[i] - j) & 0xFFu] & 0xFFu;
            const unsigned n2 = crc[(p[i + 1] + j) & 0xFFu] & 0xFFu;
            // Walks n1 up to n2, wrapping at 256, with no swap if they start equal. From 254 to 1
            // with i = 0 it swaps 254 with 255, 255 with 1, and 0 with 3. Swapping keeps the table
            // a permutation.
            for (unsigned k = 1; n1 != n2; n1 = (n1 + 1) & 0xFFu, ++k) {
                const unsigned other = (n1 + static_cast<unsigned>(i) + k) & 0xFFu;
                const std::uint8_t t = cipher.substitution[n1];
                cipher.substitution[n1] = cipher.substitution[other];
                cipher.substitution[other] = t;
            }
        }
    }
    // Run for its effect on the key; the encrypted password is discarded. It needs the finished
    // table, so it follows the mixing. A 20-character password takes two blocks, the second padded
    // with 12 zeros.
    for (std::size_t i = 0; i < length; i += kArchiveCipherBlockSize) {
        encryptArchiveBlock(cipher, p + i);
    }
    clearSecret(p, sizeof p);
}

void encryptArchiveBlock(ArchiveCipher& cipher, std::uint8_t* block) {
    std::uint32_t x[4];
    loadState(cipher, block, x);
    for (int r = 0; r < kRounds; ++r) {
        round(cipher, r, x);
    }
    storeState(cipher, x, block);
    updateKey(cipher, block);
}

void decryptArchiveBlock(ArchiveCipher& cipher, std::uint8_t* block) {
    std::uint8_t cipherText[kArchiveCipherBlockSize];
    // storeState overwrites the block, but the key update still needs its cipher text.
    std::memcpy(cipherText, block, sizeof cipherText);
    std::uint32_t x[4];
    loadState(cipher, block, x);
    for (int r = kRounds - 1; r >= 0; --r) {
        round(cipher, r, x);
    }
    storeState(cipher, x, block);
    updateKey(cipher, cipherText);
}

// Wipes key and table alike, so initArchiveKeys must run again before the next use.
void clearArchiveCipher(ArchiveCipher& cipher) {
    clearSecret(&cipher, sizeof cipher);
}

void clearSecret(void* bytes, std::size_t count) {
    // Volatile keeps the compiler from dropping writes to memory that is not read again.
    volatile auto* p = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        p[i] = 0;
    }
}
