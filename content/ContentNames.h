// The names of the demo's content: the pictures, the music, the three sync tracks and the
// file-name pattern of their data files. The demo's timeline, the picture and music generators,
// the tests and the benchmarks take them from here; content/CMakeLists.txt names the same files
// for the build, and tests/tools/content/ContentNamesTest.cpp holds the two together. Standard
// library only.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace demo_content {

// The loading picture, drawn once while everything else loads.
inline constexpr char kIntroPicture[] = "intro.png";
// The flash, faded in over every frame when the flash track fires.
inline constexpr char kFlashPicture[] = "white.png";
// The sixteen-screen scrolling banner: "zw", 93 letters o, ".png".
inline constexpr char kBannerPicture[] = "zw"
                                         "ooooooooooooooooooooooooooooooooooooooooooooooo"
                                         "oooooooooooooooooooooooooooooooooooooooooooooo"
                                         ".png";
static_assert(sizeof(kBannerPicture) - 1 == 99, "the banner's file name has 99 characters");

// The pictures the index track chooses from, by index.
inline constexpr int kPictureCount = 19;
inline constexpr int kBannerIndex = 15;
// The last picture, over which the two flicker pictures show.
inline constexpr int kFlickerIndex = kPictureCount - 1;
inline constexpr std::array<const char*, kPictureCount> kPictures = {
    "title1.png",      "title2.png",      "title3.png",      "plumwhist1.png",  "plumwhist2.png",
    "plumwhist3.png",  "plumwhist4.png",  "plumwhist5.png",  "plumwhist6a.png", "plumwhist6b.png",
    "plumwhist7a.png", "plumwhist7b.png", "plumwhist7c.png", "plumwhist7d.png", "plumwhist7e.png",
    kBannerPicture,    "credits.png",     "paint.png",       "lj.png",
};

inline constexpr char kFlickerPicture1[] = "id1.png";
inline constexpr char kFlickerPicture2[] = "id2.png";

// Every picture the demo loads, in the order it loads them: the loading picture, the flash, the
// indexed pictures and the two flicker pictures.
inline constexpr std::size_t kAllPictureCount = 2 + kPictureCount + 2;
inline constexpr std::array<const char*, kAllPictureCount> kAllPictures = [] {
    std::array<const char*, kAllPictureCount> all{};
    std::size_t next = 0;
    all[next++] = kIntroPicture;
    all[next++] = kFlashPicture;
    for (const char* picture : kPictures) {
        all[next++] = picture;
    }
    all[next++] = kFlickerPicture1;
    all[next++] = kFlickerPicture2;
    return all;
}();

// The music, streamed from memory; its title is the name without the extension.
inline constexpr char kMusic[] = "plumwhist1.ogg";
inline constexpr std::string_view kMusicTitle =
    std::string_view(kMusic).substr(0, std::string_view(kMusic).rfind('.'));

// A sync track as the registry asks for it: its name, and the group it belongs to.
struct TrackName {
    const char* name;
    const char* group;
};
// The value track scales the spectrum's push on the corners (in 512ths).
inline constexpr TrackName kValueTrack{"value", "my"};
// The index track chooses the picture.
inline constexpr TrackName kIndexTrack{"gak", "img"};
// The flash track fires the flash.
inline constexpr TrackName kFlashTrack{"FLASH", "b"};
inline constexpr std::array<TrackName, 3> kTracks = {kValueTrack, kIndexTrack, kFlashTrack};

// The file name of a track's data file: the name for the first %s, the group for the second,
// '\' between folder and file as the demo writes it.
inline constexpr char kSyncFilePattern[] = "data\\__data_%s_%s.sync";

} // namespace demo_content
