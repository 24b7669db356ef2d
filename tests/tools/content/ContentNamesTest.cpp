// The content's names (content/ContentNames.h) against the demo's own names, written out here
// once for all the tests, and against the files content/CMakeLists.txt makes: the pictures, the
// music and the sync tracks' data files.
#include "content/ContentNames.h"
#include "tests/support/DemoFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Commas part the items and are not kept, so "a,b" gives "a" and "b". An empty string gives no
// items at all, and a trailing comma adds no empty one, but two commas in a row do leave an empty
// item between them.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        items.push_back(item);
    }
    return items;
}

// Copies the names into std::string so that EXPECT_EQ on two lists compares the text; C strings
// held in a container would be compared by address.
template <typename Names> std::vector<std::string> strings(const Names& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

TEST(ContentNames, AreTheDemosNames) {
    const std::string banner = "zw" + std::string(93, 'o') + ".png";
    // A picture's place in this list is its index, counted from 0, so order matters as much as
    // spelling: the banner stands at 15 and lj.png at 18, the value expected of kFlickerIndex
    // below.
    const std::vector<std::string> indexed = {
        "title1.png",      "title2.png",      "title3.png",      "plumwhist1.png",
        "plumwhist2.png",  "plumwhist3.png",  "plumwhist4.png",  "plumwhist5.png",
        "plumwhist6a.png", "plumwhist6b.png", "plumwhist7a.png", "plumwhist7b.png",
        "plumwhist7c.png", "plumwhist7d.png", "plumwhist7e.png", banner,
        "credits.png",     "paint.png",       "lj.png"};
    EXPECT_EQ(strings(demo_content::kPictures), indexed);
    EXPECT_EQ(demo_content::kPictures[demo_content::kBannerIndex], banner);
    EXPECT_EQ(demo_content::kFlickerIndex, 18);
    EXPECT_STREQ(demo_content::kIntroPicture, "intro.png");
    EXPECT_STREQ(demo_content::kFlashPicture, "white.png");
    EXPECT_STREQ(demo_content::kFlickerPicture1, "id1.png");
    EXPECT_STREQ(demo_content::kFlickerPicture2, "id2.png");

    // The full list is the two single pictures, then the nineteen indexed ones in their order,
    // then the flicker pair, 23 in all.
    std::vector<std::string> all = {"intro.png", "white.png"};
    all.insert(all.end(), indexed.begin(), indexed.end());
    all.insert(all.end(), {"id1.png", "id2.png"});
    EXPECT_EQ(strings(demo_content::kAllPictures), all);

    EXPECT_STREQ(demo_content::kMusic, "plumwhist1.ogg");
    EXPECT_EQ(demo_content::kMusicTitle, "plumwhist1");
    // The doubled backslash is C++ escaping; the pattern itself holds one, between the folder and
    // the file name.
    EXPECT_STREQ(demo_content::kSyncFilePattern, "data\\__data_%s_%s.sync");
    const std::vector<std::pair<std::string, std::string>> tracks = {
        {"value", "my"}, {"gak", "img"}, {"FLASH", "b"}};
    // An ASSERT, because the loop below indexes both lists by the same counter and must not run
    // past the shorter one.
    ASSERT_EQ(demo_content::kTracks.size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(demo_content::kTracks[i].name, tracks[i].first);
        EXPECT_EQ(demo_content::kTracks[i].group, tracks[i].second);
    }
    EXPECT_EQ(demo_files::syncFileName(demo_content::kValueTrack), "__data_value_my.sync");
}

TEST(ContentNames, NameTheFilesTheBuildMakes) {
    std::vector<std::string> built;
    for (const std::string& name : split(GRUMBLEFERN_BUILT_PICTURES)) {
        built.push_back(name + ".png");
    }
    // The build lists pictures without their extension, and the comparison is ordered: the same
    // names in another sequence fail.
    EXPECT_EQ(built, strings(demo_content::kAllPictures));
    EXPECT_EQ(std::string(GRUMBLEFERN_BUILT_MUSIC), demo_content::kMusic);

    // The build compiles content/sync/<name>_<group>.txt into data/__data_<name>_<group>.sync.
    std::vector<std::string> builtTracks;
    for (const std::string& track : split(GRUMBLEFERN_BUILT_TRACKS)) {
        builtTracks.push_back("__data_" + track + ".sync");
    }
    std::vector<std::string> demoTracks;
    for (const demo_content::TrackName& track : demo_content::kTracks) {
        demoTracks.push_back(demo_files::syncFileName(track));
    }
    // Tracks are compared as a set of files, so both lists are sorted first; a missing, extra or
    // repeated track still shows up as a difference.
    std::sort(builtTracks.begin(), builtTracks.end());
    std::sort(demoTracks.begin(), demoTracks.end());
    EXPECT_EQ(builtTracks, demoTracks);
}

} // namespace
