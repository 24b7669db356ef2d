// The demo's pictures and who paints them.
#include "tools/content/pictures/Catalogue.h"

#include "tools/content/pictures/Backgrounds.h"
#include "tools/content/pictures/Pages.h"

namespace pictures {

std::string bannerFileName() {
    return "zw" + std::string(93, 'o') + ".png";
}

std::vector<PictureSpec> demoPictures() {
    auto screen = [](Canvas (*painter)()) { return [painter](Lettering&) { return painter(); }; };
    return {
        {"intro.png", introPage},
        {"white.png",
         [](Lettering&) {
             return Canvas(kScreenWidth, kScreenHeight, {1, 1, 1});
         }},
        {"title1.png", [](Lettering& l) { return titlePage(l, 1); }},
        {"title2.png", [](Lettering& l) { return titlePage(l, 2); }},
        {"title3.png", [](Lettering& l) { return titlePage(l, 3); }},
        {"plumwhist1.png", [](Lettering&) { return plasma(kScreenWidth, kScreenHeight, 0.0f); }},
        {"plumwhist2.png", screen(tunnel)},
        {"plumwhist3.png", screen(mandelbrot)},
        {"plumwhist4.png", screen(julia)},
        {"plumwhist5.png", typographyPage},
        {"plumwhist6a.png", [](Lettering&) { return moire(0); }},
        {"plumwhist6b.png", [](Lettering&) { return moire(1); }},
        {"plumwhist7a.png", [](Lettering& l) { return countdownPage(l, 0); }},
        {"plumwhist7b.png", [](Lettering& l) { return countdownPage(l, 1); }},
        {"plumwhist7c.png", [](Lettering& l) { return countdownPage(l, 2); }},
        {"plumwhist7d.png", [](Lettering& l) { return countdownPage(l, 3); }},
        {"plumwhist7e.png", [](Lettering& l) { return countdownPage(l, 4); }},
        {bannerFileName(), bannerStrip},
        {"credits.png", creditsPage},
        {"paint.png", screen(brushPainting)},
        {"lj.png", screen(nightDrive)},
        {"id1.png", [](Lettering&) { return glitched(nightDrive(), 1); }},
        {"id2.png", [](Lettering&) { return glitched(nightDrive(), 2); }},
    };
}

} // namespace pictures
