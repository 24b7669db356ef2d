// The demo's lettered pictures: the loading picture, the title pages, the typography page, the
// countdown, the sixteen-screen scrolling banner and the credits.
#pragma once

#include "tools/content/pictures/Canvas.h"
#include "tools/content/pictures/Lettering.h"

namespace pictures {

constexpr int kBannerScreens = 16;

Canvas introPage(Lettering& lettering);
// The three title pages, page 1..3.
Canvas titlePage(Lettering& lettering, int page);
Canvas typographyPage(Lettering& lettering);
// Countdown step 0..4 shows 5..1 over a turning starburst.
Canvas countdownPage(Lettering& lettering, int step);
Canvas bannerStrip(Lettering& lettering);
Canvas creditsPage(Lettering& lettering);

} // namespace pictures
