// Every picture the demo loads, by file name, with the painter that draws it.
#pragma once

#include "tools/content/pictures/Canvas.h"
#include "tools/content/pictures/Lettering.h"

#include <functional>
#include <string>
#include <vector>

namespace pictures {

struct PictureSpec {
    std::string file;
    std::function<Canvas(Lettering&)> paint;
};

// The 23 pictures, named and ordered as demo_content::kAllPictures (content/ContentNames.h): the
// loading picture, the flash, the nineteen indexed pictures in index order, and the two flicker
// frames.
std::vector<PictureSpec> demoPictures();

} // namespace pictures
