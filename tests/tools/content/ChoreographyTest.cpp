// The sync choreography in content/sync/ against the song's arrangement: pictures change on bars
// and all nineteen are shown, the banner for several seconds; the spectrum scale stays within full
// scale; flashes land on beats and stay within the limits for photosensitive viewers, as written
// and as compiled; and the compiled track files hold exactly the written keys.
#include "content/Arrangement.h"
#include "content/ContentNames.h"
#include "tests/support/DemoFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Key {
    std::int32_t row;
    std::int32_t value;
    bool interpolate;
    bool operator==(const Key&) const = default;
};

std::vector<Key> readText(const std::string& track) {
    std::ifstream in(std::string(GRUMBLEFERN_CONTENT_SOURCE_DIR) + "/sync/" + track + ".txt");
    EXPECT_TRUE(in) << track;
    std::vector<Key> keys;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        Key key{};
        int flag = 0;
        if (!(fields >> key.row)) {
            continue;
        }
        EXPECT_TRUE(fields >> key.value >> flag) << line;
        key.interpolate = flag != 0;
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.row < b.row; });
    return keys;
}

// The text of a track in content/sync/: <name>_<group>.
std::string textName(const demo_content::TrackName& track) {
    return std::string(track.name) + "_" + track.group;
}

double secondsAtRow(std::int32_t row) {
    return arrangement::secondsAtBeat(static_cast<double>(row) / arrangement::kRowsPerBeat);
}

constexpr std::int32_t kLastRow = arrangement::kSongBars * arrangement::kRowsPerBar;

TEST(PictureTrack, ChangesOnBarsAndShowsEveryPicture) {
    const std::vector<Key> keys = readText(textName(demo_content::kIndexTrack));
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front().row, 0);
    std::set<int> shown;
    for (const Key& key : keys) {
        SCOPED_TRACE(key.row);
        EXPECT_EQ(key.row % arrangement::kRowsPerBar, 0);
        EXPECT_LE(key.row, kLastRow);
        EXPECT_FALSE(key.interpolate);
        EXPECT_GE(key.value, 0);
        EXPECT_LE(key.value, 18);
        shown.insert(key.value);
    }
    EXPECT_EQ(shown.size(), 19u);
}

// How long each picture stays, in seconds of music, summed over its appearances.
double secondsShown(const std::vector<Key>& keys, int picture) {
    double total = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].value == picture) {
            const std::int32_t end = i + 1 < keys.size() ? keys[i + 1].row : kLastRow;
            total += secondsAtRow(end) - secondsAtRow(keys[i].row);
        }
    }
    return total;
}

TEST(PictureTrack, BannerAndFlickerPictureStayLongEnough) {
    const std::vector<Key> keys = readText(textName(demo_content::kIndexTrack));
    EXPECT_GE(secondsShown(keys, 15), 8.0);
    EXPECT_GE(secondsShown(keys, 18), 4.0);
    for (int picture = 0; picture <= 18; ++picture) {
        SCOPED_TRACE(picture);
        EXPECT_GE(secondsShown(keys, picture), 1.0);
    }
}

// How far the corners throb with this scale is measured against the music in the music test;
// here the keys stay within the full scale and come to rest.
TEST(ScaleTrack, StaysWithinFullScaleAndEndsStill) {
    const std::vector<Key> keys = readText(textName(demo_content::kValueTrack));
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front().row, 0);
    bool slides = false;
    for (const Key& key : keys) {
        SCOPED_TRACE(key.row);
        EXPECT_GE(key.value, 0);
        EXPECT_LE(key.value, 512); // a scale of at most 1
        slides = slides || key.interpolate;
    }
    EXPECT_TRUE(slides);
    // A sliding last key would drift towards the end sentinel's 0 over two billion rows.
    EXPECT_FALSE(keys.back().interpolate);
    EXPECT_EQ(keys.back().value, 0);
}

std::vector<Key> readCompiled(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Key> keys;
    unsigned char record[12];
    while (in.read(reinterpret_cast<char*>(record), sizeof record)) {
        auto word = [&](int offset) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(record[offset]) |
                                             static_cast<std::uint32_t>(record[offset + 1]) << 8 |
                                             static_cast<std::uint32_t>(record[offset + 2]) << 16 |
                                             static_cast<std::uint32_t>(record[offset + 3]) << 24);
        };
        keys.push_back({word(0), word(4), record[8] != 0});
    }
    // The demo writes its tracks back with a sentinel key at each end; they are not choreography.
    std::erase_if(keys, [](const Key& key) {
        return key.row == std::numeric_limits<std::int32_t>::min() ||
               key.row == std::numeric_limits<std::int32_t>::max();
    });
    return keys;
}

TEST(FlashTrack, FiresOnBeatsWithinTheSongInEveryDrop) {
    const std::vector<Key> keys = readText(textName(demo_content::kFlashTrack));
    std::set<std::int32_t> rows;
    for (const Key& key : keys) {
        SCOPED_TRACE(key.row);
        EXPECT_EQ(key.row % arrangement::kRowsPerBeat, 0);
        EXPECT_GE(key.row, 0);
        EXPECT_LE(key.row, kLastRow);
        EXPECT_TRUE(rows.insert(key.row).second);
    }
    using arrangement::Section;
    for (Section drop : {Section::DropA, Section::DropA2, Section::DropB, Section::DropB2}) {
        const std::int32_t first = arrangement::rowOfBar(arrangement::firstBarOf(drop));
        EXPECT_TRUE(rows.count(first)) << "no flash at the start of the drop at row " << first;
    }
}

const std::string kCompiledFlashTrack = std::string(GRUMBLEFERN_CONTENT_DATA_DIR) + "/" +
                                        demo_files::syncFileName(demo_content::kFlashTrack);

// The moments of music at which the demo fires its flashes: the song timer reaches a key's row
// then (the music test checks the tempo map against the timer row for row).
std::vector<double> flashSeconds(const std::vector<Key>& keys) {
    std::vector<double> seconds;
    for (const Key& key : keys) {
        seconds.push_back(secondsAtRow(key.row));
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds;
}

// The flash track as written and, when the build has made it, as the demo reads it.
std::vector<std::pair<std::string, std::vector<Key>>> flashTracks() {
    std::vector<std::pair<std::string, std::vector<Key>>> tracks{
        {textName(demo_content::kFlashTrack) + ".txt",
         readText(textName(demo_content::kFlashTrack))}};
    if (std::filesystem::exists(kCompiledFlashTrack)) {
        tracks.emplace_back(kCompiledFlashTrack, readCompiled(kCompiledFlashTrack));
    }
    return tracks;
}

// Each flash is a full-screen white pulse, a pair of opposing changes of brightness. Common
// guidance for photosensitive viewers allows no more than three flashes in any one second.
TEST(FlashTrack, NeverMoreThanThreeFlashesInAnySecond) {
    for (const auto& [source, keys] : flashTracks()) {
        SCOPED_TRACE(source);
        const std::vector<double> seconds = flashSeconds(keys);
        ASSERT_FALSE(seconds.empty());
        for (auto first = seconds.begin(); first != seconds.end(); ++first) {
            const auto end = std::lower_bound(first, seconds.end(), *first + 1.0);
            EXPECT_LE(end - first, 3) << "flashes from " << *first << " s on";
        }
    }
}

// Isolated single, double or triple flashes are acceptable, a sequence of them is not: flashes
// that follow one another within a second come at most three in a row.
TEST(FlashTrack, FlashesCloseTogetherComeAtMostThreeInARow) {
    for (const auto& [source, keys] : flashTracks()) {
        SCOPED_TRACE(source);
        const std::vector<double> seconds = flashSeconds(keys);
        std::size_t run = 1;
        for (std::size_t i = 1; i < seconds.size(); ++i) {
            run = seconds[i] - seconds[i - 1] < 1.0 ? run + 1 : 1;
            EXPECT_LE(run, 3u) << "a run of flashes up to " << seconds[i] << " s";
        }
    }
}

TEST(CompiledTracks, HoldExactlyTheWrittenKeysBesideTheSentinels) {
    const std::string dir = GRUMBLEFERN_CONTENT_DATA_DIR;
    // content/sync/<name>_<group>.txt is compiled into data/__data_<name>_<group>.sync.
    if (!std::filesystem::exists(dir + "/" + demo_files::syncFileName(demo_content::kIndexTrack))) {
        GTEST_SKIP() << "no compiled sync tracks in " << dir;
    }
    for (const demo_content::TrackName& track : demo_content::kTracks) {
        const std::string file = demo_files::syncFileName(track);
        SCOPED_TRACE(file);
        EXPECT_EQ(readCompiled(dir + "/" + file), readText(textName(track)));
    }
}

} // namespace
