// The packer's match finder: matches are found up to the farthest distance and never beyond,
// also once its chains have wrapped around their ring, and the short-distance pair it names
// always holds the same two bytes.
#include "tools/archive/packer/MatchFinder.h"
#include "tools/archive/packer/PackFormat.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (std::uint8_t& x : b) {
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

packer::Match longestAt(packer::MatchFinder& finder, std::uint32_t position) {
    finder.insertUpTo(position);
    return finder.longest(position, 257, 257, 256);
}

TEST(MatchFinder, FindsMatchesUpToTheFarthestDistanceAndNoFurther) {
    constexpr std::uint32_t kReach = packer::kMaxDistance;
    // Two copies of 300 bytes placed at the reach and one byte past it, the second after the
    // chains' ring has wrapped around more than once.
    Bytes b = noise(3 * kReach, 1);
    const std::uint32_t inReach = kReach + 5000;
    const std::uint32_t pastReach = 2 * kReach + 9000;
    std::copy_n(b.begin() + (inReach - kReach), 300, b.begin() + inReach);
    std::copy_n(b.begin() + (pastReach - kReach - 1), 300, b.begin() + pastReach);
    packer::MatchFinder finder(b.data(), static_cast<std::uint32_t>(b.size()), kReach, 256);

    const packer::Match found = longestAt(finder, inReach);
    EXPECT_EQ(found.length, 257u);
    EXPECT_EQ(found.distance, kReach);
    const packer::Match tooFar = longestAt(finder, pastReach);
    EXPECT_LT(tooFar.length, 8u) << "a match at distance " << tooFar.distance;
    EXPECT_LE(tooFar.distance, kReach);
}

TEST(MatchFinder, EveryMatchItNamesHoldsTheSameBytes) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes repeats = noise(6000, 2);
    for (std::size_t i = 1000; i < repeats.size(); ++i) {
        repeats[i] = repeats[i - 1 - (i % 700)];
    }
    const Case cases[] = {{"noise", noise(5000, 3)}, {"repeats", repeats}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto size = static_cast<std::uint32_t>(c.bytes.size());
        packer::MatchFinder finder(c.bytes.data(), size, packer::kMaxDistance, 8);
        for (std::uint32_t p = 1; p + 2 <= size; ++p) {
            const packer::Match m = longestAt(finder, p);
            ASSERT_LE(m.distance, p);
            ASSERT_EQ(finder.matchLength(p, p - m.distance, m.length), m.length) << "at " << p;
            const std::uint32_t d = finder.pairDistance(p);
            if (d != 0) {
                ASSERT_LE(d, p);
                ASSERT_EQ(c.bytes[p - d], c.bytes[p]) << "at " << p;
                ASSERT_EQ(c.bytes[p - d + 1], c.bytes[p + 1]) << "at " << p;
            }
        }
    }
}

TEST(MatchFinder, PairsAreFoundAtTheNearestEarlierPlace) {
    Bytes b;
    for (int i = 0; i < 4000; ++i) {
        b.push_back(static_cast<std::uint8_t>('a' + i % 3));
    }
    packer::MatchFinder finder(b.data(), static_cast<std::uint32_t>(b.size()), packer::kMaxDistance,
                               4);
    for (std::uint32_t p = 3; p + 2 <= b.size(); ++p) {
        finder.insertUpTo(p + (p % 2)); // with and without the position itself entered
        ASSERT_EQ(finder.pairDistance(p), 3u) << "at " << p;
    }
}

} // namespace
