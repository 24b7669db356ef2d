// The demo's pictures and who paints them.
#include "tools/content/pictures/Catalogue.h"

#include "content/ContentNames.h"

#include "tools/content/pictures/Backgrounds.h"
#include "tools/content/pictures/Pages.h"

namespace pictures {

// Builds the table that pairs each picture's file name with the function that paints it. Nothing
// is painted here: the entries hold callables, and a picture is drawn when a caller invokes its
// paint with a Lettering. Entries whose painters set no text ignore that argument. The two flicker
// frames each paint the night drive afresh and glitch it with a different number, so neither
// depends on another entry having run.
std::vector<PictureSpec> demoPictures() {
    using demo_content::kPictures;
    // Adapts a painter that takes no arguments to the signature the table needs. The function
    // pointer is captured by value, so the callable stays valid after this function returns.
    auto screen = [](Canvas (*painter)()) { return [painter](Lettering&) { return painter(); }; };
    return {
        {demo_content::kIntroPicture, introPage},
        {demo_content::kFlashPicture,
         [](Lettering&) {
             return Canvas(kScreenWidth, kScreenHeight, {1, 1, 1});
         }},
        {kPictures[0], [](Lettering& l) { return titlePage(l, 1); }},
        {kPictures[1], [](Lettering& l) { return titlePage(l, 2); }},
        {kPictures[2], [](Lettering& l) { return titlePage(l, 3); }},
        {kPictures[3], [](Lettering&) { return plasma(kScreenWidth, kScreenHeight, 0.0f); }},
        {kPictures[4], screen(tunnel)},
        {kPictures[5], screen(mandelbrot)},
        {kPictures[6], screen(julia)},
        {kPictures[7], typographyPage},
        {kPictures[8], [](Lettering&) { return moire(0); }},
        {kPictures[9], [](Lettering&) { return moire(1); }},
        {kPictures[10], [](Lettering& l) { return countdownPage(l, 0); }},
        {kPictures[11], [](Lettering& l) { return countdownPage(l, 1); }},
        {kPictures[12], [](Lettering& l) { return countdownPage(l, 2); }},
        {kPictures[13], [](Lettering& l) { return countdownPage(l, 3); }},
        {kPictures[14], [](Lettering& l) { return countdownPage(l, 4); }},
        {kPictures[demo_content::kBannerIndex], bannerStrip},
        {kPictures[16], creditsPage},
        {kPictures[17], screen(brushPainting)},
        {kPictures[18], screen(nightDrive)},
        {demo_content::kFlickerPicture1, [](Lettering&) { return glitched(nightDrive(), 1); }},
        {demo_content::kFlickerPicture2, [](Lettering&) { return glitched(nightDrive(), 2); }},
    };
}

} // namespace pictures
